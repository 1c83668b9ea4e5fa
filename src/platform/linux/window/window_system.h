// What the window is shown on, decided once before Qt starts: the Wayland
// compositor named by WAYLAND_DISPLAY, else the X server named by DISPLAY,
// and on an X screen whose default visual Qt cannot draw on (8-bit colour
// maps), a true-colour visual of the same screen that it can.
#pragma once

#include <string>
#include <vector>

namespace platform {

struct WindowSystem {
  // Qt's platform plugin: "wayland" or "xcb".
  std::string platform;
  // Command-line arguments for Qt's platform plugin (the X visual to use).
  std::vector<std::string> arguments;
};

// Raises ENoDisplay, in one line saying what is missing, where there is no
// display to use.
WindowSystem ChooseWindowSystem();

}  // namespace platform
