// Every other Wayland desktop (GNOME, KDE): the desktop's Screenshot portal,
// org.freedesktop.portal.Screenshot, on the session bus over a connection of
// our own. The picture it gives (a PNG file, which is deleted once read) is
// cropped to the primary screen. The screen is 32-bit true colour.
#pragma once

#include <chrono>
#include <memory>

#include "platform/display.h"

namespace platform {

class PortalDisplay : public Display {
 public:
  // `answerTime`: how long the desktop may take before a copy fails.
  explicit PortalDisplay(std::chrono::milliseconds answerTime = std::chrono::seconds(60));
  ~PortalDisplay() override;

  void Open() override;
  int Width() override;
  int Height() override;
  PixelFormat Format() override;
  void Grab(int x, int y, int w, int h, uint8_t* dst, int dstStride) override;

 private:
  struct Connection;
  std::unique_ptr<Connection> connection_;
  std::chrono::milliseconds answerTime_;
};

}  // namespace platform
