#include "platform/display_choice.h"

#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>
#include <wayland-client-core.h>

#include <cstdlib>
#include <cstring>

#include "platform/display_portal.h"
#include "platform/display_screencopy.h"
#include "platform/display_x11.h"

namespace platform {

namespace {

std::string Environment(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : "";
}

// Whether an output of the X server is named as XWayland names its outputs
// ("XWAYLAND0"): servers older than the XWAYLAND extension (Xwayland 23.1).
bool HasXWaylandOutputs(::Display* dpy) {
  XRRScreenResources* resources = XRRGetScreenResourcesCurrent(dpy, DefaultRootWindow(dpy));
  if (resources == nullptr) return false;
  bool found = false;
  for (int i = 0; i < resources->noutput && !found; ++i) {
    if (XRROutputInfo* output = XRRGetOutputInfo(dpy, resources, resources->outputs[i])) {
      found = std::strncmp(output->name, "XWAYLAND", 8) == 0;
      XRRFreeOutputInfo(output);
    }
  }
  XRRFreeScreenResources(resources);
  return found;
}

// An X server that is XWayland shows only the windows of X clients: a copy
// of its root is not the screen the user sees.
bool XServerIsOnlyXWayland() {
  ::Display* dpy = XOpenDisplay(nullptr);
  if (dpy == nullptr) return false;
  int opcode = 0, event = 0, error = 0;
  const bool xwayland =
      XQueryExtension(dpy, "XWAYLAND", &opcode, &event, &error) || HasXWaylandOutputs(dpy);
  XCloseDisplay(dpy);
  return xwayland;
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
  return {std::make_shared<PortalDisplay>(), "portal", ""};
}

}  // namespace

DisplayChoice ChooseDisplay() {
  const std::string asked = Environment("KAPLO_CAPTURE");
  if (!asked.empty()) {
    if (asked == "x11") {
      // Asked for by name, the X server must be there from the start.
      const std::string name = Environment("DISPLAY");
      if (name.empty()) return {nullptr, "", "KAPLO_CAPTURE=x11 asks for an X server, but DISPLAY is not set"};
      ::Display* dpy = XOpenDisplay(nullptr);
      if (dpy == nullptr) {
        return {nullptr, "", "KAPLO_CAPTURE=x11 asks for an X server, but DISPLAY \"" + name + "\" cannot be opened"};
      }
      XCloseDisplay(dpy);
    }
    if (asked == "x11" || asked == "screencopy" || asked == "portal") return Way(asked);
    return {nullptr, "", "KAPLO_CAPTURE is \"" + asked + "\"; it can be x11, screencopy or portal"};
  }
  if (WaylandConnects()) return Way(ScreencopyDisplay::Offered() ? "screencopy" : "portal");
  return Way(XServerIsOnlyXWayland() ? "portal" : "x11");
}

}  // namespace platform
