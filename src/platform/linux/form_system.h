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
  // The controls in the tab order.
  TControl* ControlForAccelerator(char letter) const;
  // Clicks the first enabled button with the flag (Default or Cancel) set.
  void ClickFirstEnabledButton(bool (TButton::*flag)() const);
  void FocusFirstTabStop();

  TForm* form;
  QWidget* window;
  bool shownOnce = false;
  bool activeWhenHidden = false;
};

}  // namespace platform
