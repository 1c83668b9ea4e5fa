// The ways to the screen through a Wayland desktop or its portals: wlroots'
// screen copy, the Screenshot portal, the screen cast. Their code and the
// libraries it needs (Wayland, D-Bus, PipeWire, PNG) are loaded only where
// one of these ways is taken: the window program has them built in, the
// command line opens them on demand (kaplo-desktop.so).
#pragma once

#include <string>

#include "platform/linux/display_choice.h"

namespace platform {

// `way`: "screencopy", "portal" or "screencast" as asked for by name;
// "wayland", the session's compositor (screen copy where it offers it, the
// desktop's portals otherwise); "portals", the desktop's portals (a screen
// cast where one can be had without asking or for a series, the Screenshot
// portal otherwise).
DisplayChoice DesktopWay(const std::string& way);

// The name the module's entry point is found by, and its type.
constexpr char kDesktopWayEntry[] = "KaploDesktopWay";
using DesktopWayEntry = void(const std::string& way, DisplayChoice* out);

}  // namespace platform
