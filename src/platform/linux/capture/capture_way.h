// The ways shots reach the screen on Linux, chosen once at start, and the
// names KAPLO_CAPTURE and kaplo-capture-way give them.
#pragma once

#include <string>

namespace platform {

enum class CaptureWay {
  kX11,           // the X server's root window
  kScreencopy,    // a wlroots compositor's screen copy
  kPortal,        // the desktop's Screenshot portal alone
  kScreencast,    // every shot from a screen cast, the desktop asking where it remembers nothing
  kCastOrPortal,  // a screen cast for a series and where the desktop remembers the
                  // choice of screen, the Screenshot portal otherwise
};

// "x11", "screencopy", "portal", "screencast", "screencast-or-portal".
const char* CaptureWayName(CaptureWay way);

// The way KAPLO_CAPTURE names (x11, screencopy, portal, screencast); false
// for any other text.
bool CaptureWayNamed(const std::string& name, CaptureWay* way);

}  // namespace platform
