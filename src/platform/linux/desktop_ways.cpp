#include "platform/linux/desktop_ways.h"

#include "platform/errors.h"
#include "platform/linux/display_portal.h"
#include "platform/linux/display_screencast.h"
#include "platform/linux/display_screencopy.h"

namespace platform {

namespace {

DisplayChoice DesktopPortals() {
  return {std::make_shared<ScreencastDisplay>(ScreencastDisplay::Use::kRemembered,
                                              std::make_shared<PortalDisplay>()),
          "portal", ""};
}

// Under a name of its own: in kaplo-desktop.so the name DesktopWay is the
// program's (the loader), which the module would call instead.
DisplayChoice BuiltInDesktopWay(const std::string& way) {
  if (way == "screencopy") return {std::make_shared<ScreencopyDisplay>(), way, ""};
  if (way == "screencast") {
    return {std::make_shared<ScreencastDisplay>(ScreencastDisplay::Use::kAlways,
                                                std::make_shared<PortalDisplay>()),
            way, ""};
  }
  if (way == "portal") return {std::make_shared<PortalDisplay>(), way, ""};
  if (way == "wayland") {
    // The connection that finds screen copy offered is the one shots then use.
    auto screencopy = std::make_shared<ScreencopyDisplay>();
    try {
      screencopy->Open();
      return {screencopy, "screencopy", ""};
    } catch (const Exception&) {
      return DesktopPortals();
    }
  }
  return DesktopPortals();
}

}  // namespace

DisplayChoice DesktopWay(const std::string& way) { return BuiltInDesktopWay(way); }

}  // namespace platform

// The entry point of kaplo-desktop.so.
extern "C" __attribute__((visibility("default"))) void KaploDesktopWay(
    const std::string& way, platform::DisplayChoice* out) {
  *out = platform::BuiltInDesktopWay(way);
}
