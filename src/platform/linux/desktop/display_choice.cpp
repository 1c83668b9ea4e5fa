#include "platform/linux/desktop/display_choice.h"

#include <cstdlib>

#include "platform/errors.h"
#include "platform/linux/capture/display_x11.h"
#include "platform/linux/capture/session_environment.h"
#include "platform/linux/desktop/desktop_ways.h"
#include "platform/screen_connection.h"

namespace platform {

namespace {

DisplayChoice FromDesktop(DesktopRequest request) {
  DesktopDisplay desktop = DesktopWay(request);
  return {std::move(desktop.display), desktop.way};
}

}  // namespace

DisplayChoice ChooseDisplay() {
  const std::string asked = EnvironmentText("KAPLO_CAPTURE");
  if (!asked.empty()) {
    CaptureWay way;
    if (!CaptureWayNamed(asked, &way)) {
      throw ENoDisplay("KAPLO_CAPTURE is \"" + asked +
                       "\"; it can be x11, screencopy, portal or screencast");
    }
    switch (way) {
      case CaptureWay::kScreencopy:
        return FromDesktop(DesktopRequest::kScreencopy);
      case CaptureWay::kPortal:
        return FromDesktop(DesktopRequest::kPortal);
      case CaptureWay::kScreencast:
        return FromDesktop(DesktopRequest::kScreencast);
      default:
        break;
    }
    // Asked for by name, the X server must be there from the start.
    const std::string name = EnvironmentText("DISPLAY");
    if (name.empty()) {
      throw ENoDisplay("KAPLO_CAPTURE=x11 asks for an X server, but DISPLAY is not set");
    }
    auto x11 = std::make_shared<X11Display>();
    try {
      x11->Open();
    } catch (const Exception&) {
      throw ENoDisplay("KAPLO_CAPTURE=x11 asks for an X server, but DISPLAY \"" + name +
                       "\" cannot be opened");
    }
    return {x11, CaptureWay::kX11};
  }
  if (WaylandAnswers()) return FromDesktop(DesktopRequest::kCompositor);
  const bool x11Named = !EnvironmentText("DISPLAY").empty();
  if (!x11Named && !EnvironmentText("WAYLAND_DISPLAY").empty()) throw NoDisplay();
  // An X server that is XWayland shows only the windows of X clients: a copy
  // of its root is not the screen the user sees. The connection that tells
  // is the one the shots then use.
  auto x11 = std::make_shared<X11Display>();
  try {
    x11->Open();
  } catch (const Exception&) {
    // Where no display is named at all the window may still be drawn
    // elsewhere (Qt's offscreen platform): the first shot says why it fails.
    if (x11Named) throw NoDisplay();
    return {x11, CaptureWay::kX11};
  }
  if (x11->ServerIsOnlyXWayland()) return FromDesktop(DesktopRequest::kCastOrPortal);
  return {x11, CaptureWay::kX11};
}

std::shared_ptr<Display> SelectChosenDisplay() {
  try {
    const DisplayChoice choice = ChooseDisplay();
    SelectDisplay(choice.display);
    return choice.display;
  } catch (const ENoDisplay& none) {
    ReportOnStderr("kaplo", none.Message(), none.Detail());
    return nullptr;
  }
}

bool ConnectToScreen(const std::string& display) {
  if (!display.empty()) setenv("DISPLAY", display.c_str(), 1);
  return SelectChosenDisplay() != nullptr;
}

}  // namespace platform
