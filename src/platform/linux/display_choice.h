// The one place that decides, once at start, how shots reach the screen:
// screen copy on a wlroots compositor, the desktop's Screenshot portal on any
// other Wayland desktop (or on an X server that is only XWayland), and the X
// server otherwise. KAPLO_CAPTURE=x11|screencopy|portal overrides the choice.
#pragma once

#include <memory>
#include <string>

#include "platform/linux/display.h"

namespace platform {

struct DisplayChoice {
  std::shared_ptr<Display> display;  // null when `problem` says why not
  std::string way;                   // "x11", "screencopy" or "portal"
  std::string problem;
};

DisplayChoice ChooseDisplay();

// Chooses and selects the display for the program; where none can be had,
// says why on stderr ("kaplo: ...") and gives null.
std::shared_ptr<Display> SelectChosenDisplay();

}  // namespace platform
