// What the window is shown on, decided once before Qt starts: the Wayland
// compositor named by WAYLAND_DISPLAY, else the X server named by DISPLAY,
// and on an X screen whose default visual Qt cannot draw on (8-bit colour
// maps), a true-colour visual of the same screen that it can.
#pragma once

#include <string>
#include <vector>

namespace platform {

struct WindowSystem {
  // Empty when there is a display to use; else one line saying what is missing.
  std::string problem;
  // Qt's platform plugin: "wayland" or "xcb".
  std::string platform;
  // Command-line arguments for Qt's platform plugin (the X visual to use).
  std::vector<std::string> arguments;
};

WindowSystem ChooseWindowSystem();

}  // namespace platform
