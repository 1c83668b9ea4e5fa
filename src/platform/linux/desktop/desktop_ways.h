// The ways to the screen through a Wayland desktop or its portals: wlroots'
// screen copy, the Screenshot portal, the screen cast. Their code and the
// libraries it needs (Wayland, D-Bus, PipeWire, PNG) are loaded only where
// one of these ways is taken: the window program has them built in, the
// command line opens them on demand (kaplo-desktop.so).
#pragma once

#include <memory>

#include "platform/linux/capture/capture_way.h"
#include "platform/linux/capture/display.h"

namespace platform {

// What is asked of the desktop's ways.
enum class DesktopRequest : int {
  kScreencopy = 0,  // each as asked for by name
  kPortal = 1,
  kScreencast = 2,
  kCastOrPortal = 3,  // the desktop's portals
  kCompositor = 4,    // the session's compositor: screen copy where it offers it, else the portals
};

struct DesktopDisplay {
  std::shared_ptr<Display> display;
  CaptureWay way = CaptureWay::kCastOrPortal;
};

// Raises ENoDisplay where the desktop's ways cannot be loaded.
DesktopDisplay DesktopWay(DesktopRequest request);

// The module's entry point, by name and type: plain C, so that nothing of
// C++'s library crosses it. It makes the display (the caller deletes it) and
// sets *way to a CaptureWay.
constexpr char kDesktopWayEntry[] = "KaploDesktopWay";
extern "C" {
typedef Display* DesktopWayEntry(int request, int* way);
}

// The entry point of the screen copy's own module (kaplo-screencopy.so): it
// makes a screen-copy display (the caller deletes it); with `connectNow`, a
// connected one, or null where the compositor offers no screen copy.
constexpr char kScreencopyWayEntry[] = "KaploScreencopyWay";
extern "C" {
typedef Display* ScreencopyWayEntry(int connectNow);
}

}  // namespace platform
