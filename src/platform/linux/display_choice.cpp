#include "platform/linux/display_choice.h"
#include "platform/screen_connection.h"

#include <wayland-client-core.h>

#include <cstdio>
#include <cstdlib>

#include "platform/linux/display_portal.h"
#include "platform/linux/display_screencast.h"
#include "platform/linux/display_screencopy.h"
#include "platform/linux/display_x11.h"
#include "platform/errors.h"

namespace platform {

namespace {

std::string Environment(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : "";
}

bool WaylandConnects() {
  const std::string name = Environment("WAYLAND_DISPLAY");
  // A relative name lives in XDG_RUNTIME_DIR; without it there is nothing to reach.
  if (name.empty() || (name.front() != '/' && Environment("XDG_RUNTIME_DIR").empty())) return false;
  wl_display* display = wl_display_connect(nullptr);
  if (display == nullptr) return false;
  wl_display_disconnect(display);
  return true;
}

DisplayChoice Way(const std::string& way) {
  if (way == "x11") return {std::make_shared<X11Display>(), way, ""};
  if (way == "screencopy") return {std::make_shared<ScreencopyDisplay>(), way, ""};
  if (way == "screencast") {
    return {std::make_shared<ScreencastDisplay>(ScreencastDisplay::Use::kAlways,
                                                std::make_shared<PortalDisplay>()),
            way, ""};
  }
  return {std::make_shared<PortalDisplay>(), "portal", ""};
}

// A desktop reached through its portals: a screen cast where one can be had
// without asking (or for a series), the Screenshot portal otherwise.
DisplayChoice DesktopPortals() {
  return {std::make_shared<ScreencastDisplay>(ScreencastDisplay::Use::kRemembered,
                                              std::make_shared<PortalDisplay>()),
          "portal", ""};
}

}  // namespace

DisplayChoice ChooseDisplay() {
  const std::string asked = Environment("KAPLO_CAPTURE");
  if (!asked.empty()) {
    if (asked == "x11") {
      // Asked for by name, the X server must be there from the start.
      const std::string name = Environment("DISPLAY");
      if (name.empty()) {
        return {nullptr, "", "KAPLO_CAPTURE=x11 asks for an X server, but DISPLAY is not set"};
      }
      auto x11 = std::make_shared<X11Display>();
      try {
        x11->Open();
      } catch (const Exception&) {
        return {nullptr, "",
                "KAPLO_CAPTURE=x11 asks for an X server, but DISPLAY \"" + name +
                    "\" cannot be opened"};
      }
      return {x11, "x11", ""};
    }
    if (asked == "screencopy" || asked == "portal" || asked == "screencast") return Way(asked);
    return {nullptr, "",
            "KAPLO_CAPTURE is \"" + asked + "\"; it can be x11, screencopy, portal or screencast"};
  }
  if (WaylandConnects()) {
    // The connection that finds screen copy offered is the one shots then use.
    auto screencopy = std::make_shared<ScreencopyDisplay>();
    try {
      screencopy->Open();
      return {screencopy, "screencopy", ""};
    } catch (const Exception&) {
      return DesktopPortals();
    }
  }
  const std::string wayland = Environment("WAYLAND_DISPLAY");
  if (!wayland.empty() && Environment("DISPLAY").empty()) {
    const std::string socket =
        wayland.front() == '/' ? wayland : Environment("XDG_RUNTIME_DIR") + "/" + wayland;
    return {nullptr, "",
            "WAYLAND_DISPLAY \"" + wayland + "\" cannot be reached (" + socket +
                ") and DISPLAY is not set"};
  }
  // An X server that is XWayland shows only the windows of X clients: a copy
  // of its root is not the screen the user sees. The connection that tells
  // is the one the shots then use.
  auto x11 = std::make_shared<X11Display>();
  try {
    x11->Open();
  } catch (const Exception&) {
    return {x11, "x11", ""};  // why it cannot be opened is said by the first shot
  }
  if (x11->ServerIsOnlyXWayland()) return DesktopPortals();
  return {x11, "x11", ""};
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
