#include "platform/linux/desktop_ways.h"

#include "platform/errors.h"
#include "platform/linux/display_portal.h"
#include "platform/linux/display_screencast.h"
#include "platform/linux/display_screencopy.h"

namespace platform {

namespace {

struct Made {
  Display* display;
  CaptureWay way;
};

// Under a name of its own: in kaplo-desktop.so the name DesktopWay is the
// program's (the loader), which the module would call instead. Never null.
Made MakeDesktopDisplay(DesktopRequest request) {
  switch (request) {
    case DesktopRequest::kScreencopy:
      return {new ScreencopyDisplay(), CaptureWay::kScreencopy};
    case DesktopRequest::kPortal:
      return {new PortalDisplay(), CaptureWay::kPortal};
    case DesktopRequest::kScreencast:
      return {
          new ScreencastDisplay(ScreencastDisplay::Use::kAlways, std::make_shared<PortalDisplay>()),
          CaptureWay::kScreencast};
    case DesktopRequest::kCompositor: {
      // The connection that finds screen copy offered is the one shots then use.
      auto* screencopy = new ScreencopyDisplay();
      try {
        screencopy->Open();
        return {screencopy, CaptureWay::kScreencopy};
      } catch (const Exception&) {
        delete screencopy;
      }
      break;
    }
    case DesktopRequest::kCastOrPortal:
      break;
  }
  return {
      new ScreencastDisplay(ScreencastDisplay::Use::kRemembered, std::make_shared<PortalDisplay>()),
      CaptureWay::kCastOrPortal};
}

}  // namespace

DesktopDisplay DesktopWay(DesktopRequest request) {
  const Made made = MakeDesktopDisplay(request);
  return {std::shared_ptr<Display>(made.display), made.way, ""};
}

}  // namespace platform

// The entry point of kaplo-desktop.so.
extern "C" __attribute__((visibility("default"))) platform::Display* KaploDesktopWay(int request,
                                                                                     int* way) {
  const auto made = platform::MakeDesktopDisplay(static_cast<platform::DesktopRequest>(request));
  *way = static_cast<int>(made.way);
  return made.display;
}
