#include "platform/linux/desktop/desktop_ways.h"

#include "platform/errors.h"
#include "platform/linux/desktop/display_portal.h"
#include "platform/linux/desktop/display_screencast.h"
#include "platform/linux/desktop/display_screencopy.h"

namespace platform {

namespace {

struct Made {
  std::unique_ptr<Display> display;
  CaptureWay way;
};

// Under a name of its own: in kaplo-desktop.so the name DesktopWay is the
// program's (the loader), which the module would call instead. Never null.
Made MakeDesktopDisplay(DesktopRequest request) {
  switch (request) {
    case DesktopRequest::kScreencopy:
      return {std::make_unique<ScreencopyDisplay>(), CaptureWay::kScreencopy};
    case DesktopRequest::kPortal:
      return {std::make_unique<PortalDisplay>(), CaptureWay::kPortal};
    case DesktopRequest::kScreencast:
      return {std::make_unique<ScreencastDisplay>(ScreencastDisplay::Use::kAlways,
                                                  std::make_shared<PortalDisplay>()),
              CaptureWay::kScreencast};
    case DesktopRequest::kCompositor: {
      // The connection that finds screen copy offered is the one shots then use.
      auto screencopy = std::make_unique<ScreencopyDisplay>();
      try {
        screencopy->Open();
        return {std::move(screencopy), CaptureWay::kScreencopy};
      } catch (const Exception&) {
      }
      break;
    }
    case DesktopRequest::kCastOrPortal:
      break;
  }
  return {std::make_unique<ScreencastDisplay>(ScreencastDisplay::Use::kRemembered,
                                              std::make_shared<PortalDisplay>()),
          CaptureWay::kCastOrPortal};
}

}  // namespace

DesktopDisplay DesktopWay(DesktopRequest request) {
  Made made = MakeDesktopDisplay(request);
  return {std::move(made.display), made.way};
}

}  // namespace platform

// The entry point of kaplo-desktop.so.
extern "C" __attribute__((visibility("default"))) platform::Display* KaploDesktopWay(int request,
                                                                                     int* way) {
  auto made = platform::MakeDesktopDisplay(static_cast<platform::DesktopRequest>(request));
  *way = static_cast<int>(made.way);
  return made.display.release();
}
