// The Linux part of a form: its Qt window, which routes the keys of every
// control through the form's dialog keys and ends the program when the main
// form is closed.
#pragma once

#include <QWidget>
#include <memory>
#include <vector>

#include "platform/form.h"

class QKeyEvent;

namespace platform {

class X11Hiding;
class WaylandVeil;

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
  // How the windows leave an X screen round a shot; null off X11.
  X11Hiding* X11();

  TForm* form;
  QWidget* window;
  bool shownOnce = false;
  bool activeWhenHidden = false;
  // Made invisible where it stands rather than unmapped (a compositor runs).
  bool hiddenInPlace = false;
  std::unique_ptr<X11Hiding> x11Hiding;
  // On Wayland, Kaplo's windows made invisible in place round a shot.
  std::unique_ptr<WaylandVeil> veil;
};

// Has a screen reader told of the form's window as a frame (a top-level
// window), and of its parts as the form says.
void PresentAsFrame(QWidget* window);

}  // namespace platform
