// Every other Wayland desktop (GNOME, KDE): the desktop's Screenshot portal,
// org.freedesktop.portal.Screenshot, on the session bus over a connection of
// our own. The picture it gives (a PNG file, which is deleted once read) is
// cut to the primary screen, at the screen's physical size. The screen is
// 32-bit true colour.
#pragma once

#include <chrono>
#include <memory>

#include "platform/linux/display.h"
#include "platform/linux/window_system_screens.h"

struct sd_bus;

namespace platform {

struct Picture;

// The screens and which is the primary, from the compositor where Kaplo
// reaches it (xdg-output tells every output's logical place, whatever its
// scale), else from the window system.
std::vector<LaidOutScreen> DesktopLayout(size_t* primary);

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

  // The session bus connection the portal is asked on, opened if need be;
  // other portal interfaces share it.
  sd_bus* Bus();

 private:
  struct Connection;
  // The picture a question about the screen describes, which the next copy
  // hands out: the one kept while recent and not yet handed out, else a new one.
  const Picture& PictureToDescribe();
  Picture TakePicture();

  std::unique_ptr<Connection> connection_;
  std::chrono::milliseconds answerTime_;
  std::unique_ptr<Picture> picture_;  // null until the first
  std::chrono::steady_clock::time_point pictureTaken_;
  bool pictureHandedOut_ = true;
};

}  // namespace platform
