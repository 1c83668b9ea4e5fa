// The one place that decides, once at start, how shots reach the screen:
// screen copy on a wlroots compositor, the desktop's portals on any other
// Wayland desktop or on an X server that is only XWayland (a screen cast for
// a series and where the consent is remembered, the Screenshot portal
// otherwise), and the X server otherwise.
// KAPLO_CAPTURE=x11|screencopy|portal|screencast overrides the choice.
#pragma once

#include <memory>
#include <string>

#include "platform/linux/capture/capture_way.h"
#include "platform/linux/capture/display.h"

namespace platform {

struct DisplayChoice {
  std::shared_ptr<Display> display;
  CaptureWay way = CaptureWay::kX11;
};

// Raises ENoDisplay, saying why, where the session offers no way to the screen.
DisplayChoice ChooseDisplay();

// Chooses and selects the display for the program; where none can be had,
// says why on stderr ("kaplo: ...") and gives null.
std::shared_ptr<Display> SelectChosenDisplay();

}  // namespace platform
