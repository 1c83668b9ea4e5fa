#include "platform/linux/desktop/display_choice.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/errors.h"
#include "platform/linux/capture/display_x11.h"
#include "platform/linux/capture/owned_fd.h"
#include "platform/linux/desktop/desktop_ways.h"
#include "platform/screen_connection.h"

namespace platform {

namespace {

std::string Environment(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : "";
}

// Whether a Wayland compositor answers at WAYLAND_DISPLAY: its socket takes
// a connection (as the Wayland library would reach it, without loading it).
bool WaylandConnects() {
  const std::string name = Environment("WAYLAND_DISPLAY");
  // A relative name lives in XDG_RUNTIME_DIR; without it there is nothing to reach.
  if (name.empty() || (name.front() != '/' && Environment("XDG_RUNTIME_DIR").empty())) return false;
  const std::string path = name.front() == '/' ? name : Environment("XDG_RUNTIME_DIR") + "/" + name;
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (path.size() >= sizeof address.sun_path) return false;
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  const OwnedFd fd(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!fd.valid()) return false;
  return connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
}

DisplayChoice FromDesktop(DesktopRequest request) {
  DesktopDisplay desktop = DesktopWay(request);
  return {std::move(desktop.display), desktop.way, desktop.problem};
}

DisplayChoice NoDisplay(const std::string& problem) { return {nullptr, CaptureWay::kX11, problem}; }

}  // namespace

DisplayChoice ChooseDisplay() {
  const std::string asked = Environment("KAPLO_CAPTURE");
  if (!asked.empty()) {
    CaptureWay way;
    if (!CaptureWayNamed(asked, &way)) {
      return NoDisplay("KAPLO_CAPTURE is \"" + asked +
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
    const std::string name = Environment("DISPLAY");
    if (name.empty()) return NoDisplay("KAPLO_CAPTURE=x11 asks for an X server, but DISPLAY is not set");
    auto x11 = std::make_shared<X11Display>();
    try {
      x11->Open();
    } catch (const Exception&) {
      return NoDisplay("KAPLO_CAPTURE=x11 asks for an X server, but DISPLAY \"" + name +
                       "\" cannot be opened");
    }
    return {x11, CaptureWay::kX11, ""};
  }
  if (WaylandConnects()) return FromDesktop(DesktopRequest::kCompositor);
  const std::string wayland = Environment("WAYLAND_DISPLAY");
  if (!wayland.empty() && Environment("DISPLAY").empty()) {
    const std::string socket =
        wayland.front() == '/' ? wayland : Environment("XDG_RUNTIME_DIR") + "/" + wayland;
    return NoDisplay("WAYLAND_DISPLAY \"" + wayland + "\" cannot be reached (" + socket +
                     ") and DISPLAY is not set");
  }
  // An X server that is XWayland shows only the windows of X clients: a copy
  // of its root is not the screen the user sees. The connection that tells
  // is the one the shots then use.
  auto x11 = std::make_shared<X11Display>();
  try {
    x11->Open();
  } catch (const Exception&) {
    return {x11, CaptureWay::kX11, ""};  // why it cannot be opened is said by the first shot
  }
  if (x11->ServerIsOnlyXWayland()) return FromDesktop(DesktopRequest::kCastOrPortal);
  return {x11, CaptureWay::kX11, ""};
}

std::shared_ptr<Display> SelectChosenDisplay() {
  const DisplayChoice choice = ChooseDisplay();
  if (choice.display == nullptr) {
    std::fprintf(stderr, "kaplo: %s\n", choice.problem.c_str());
    return nullptr;
  }
  SelectDisplay(choice.display);
  return choice.display;
}

bool ConnectToScreen(const std::string& display) {
  if (!display.empty()) setenv("DISPLAY", display.c_str(), 1);
  return SelectChosenDisplay() != nullptr;
}

}  // namespace platform
