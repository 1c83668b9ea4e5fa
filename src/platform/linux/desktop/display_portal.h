// Every other Wayland desktop (GNOME, KDE): the desktop's Screenshot portal,
// org.freedesktop.portal.Screenshot, on the session bus over a connection of
// our own. The picture it gives (a PNG file, which is deleted once read) is
// cut to the primary screen, at the screen's physical size. The screen is
// 32-bit true colour.
#pragma once

#include <chrono>
#include <memory>

#include "platform/linux/desktop/kept_frame.h"

struct sd_bus;

namespace platform {

struct Picture;

class PortalDisplay : public KeptFrameDisplay {
 public:
  // `answerTime`: how long the desktop may take before a copy fails.
  explicit PortalDisplay(std::chrono::milliseconds answerTime = std::chrono::seconds(60));
  ~PortalDisplay() override;

  void Open() override;
  // A new picture of the primary screen, which other ways of reaching the
  // screen may take when theirs fails.
  ScreenFrame CaptureFrame() override;

  // The session bus connection the portal is asked on, opened if need be;
  // other portal interfaces share it.
  sd_bus* Bus();

 private:
  struct Connection;
  Picture TakePicture();

  std::unique_ptr<Connection> connection_;
  std::chrono::milliseconds answerTime_;
};

}  // namespace platform
