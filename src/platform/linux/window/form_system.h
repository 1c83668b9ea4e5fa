// The Linux part of a form: its Qt window, which routes the keys of every
// control through the form's dialog keys and ends the program when the main
// form is closed.
#pragma once

#include <QWidget>
#include <vector>

#include "platform/form.h"

class QKeyEvent;

namespace platform {

struct TForm::System {
  explicit System(TForm* form);
  ~System();

  // A dialog key pressed while `focused` (null: the form itself) had the
  // focus; false when the key is not one the form handles.
  bool DialogKey(TControl* focused, int key, bool shift, bool alt, bool control);
  // The enabled, visible control whose caption has `letter` as its accelerator.
  TControl* ControlForAccelerator(char letter) const;
  void FocusFirstTabStop();
  // Whether the window has the keyboard now, as the window system says.
  bool HasKeyboard() const;

  TForm* form;
  QWidget* window;
  bool shownOnce = false;
  bool activeWhenHidden = false;
};

}  // namespace platform
