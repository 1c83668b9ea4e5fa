// Compositors of the wlroots family (sway, Hyprland, river, labwc, Wayfire):
// the primary output is copied with wlr-screencopy, on a Wayland connection
// of our own, into a wl_shm buffer kept between copies (as the X11 backend
// keeps its segment). Sizes are the output's physical pixels, turned as the
// output shows them; a shot's size, format and pixels come from one frame.
#pragma once

#include <memory>

#include "platform/linux/desktop/kept_frame.h"

namespace platform {

class ScreencopyDisplay : public KeptFrameDisplay {
 public:
  ScreencopyDisplay();
  ~ScreencopyDisplay() override;

  void Open() override;

 private:
  struct Connection;
  ScreenFrame CaptureFrame() override;
  std::unique_ptr<Connection> connection_;
};

// How pixels of a wl_shm format are stored, as our pixel formats say it;
// false for a format Kaplo cannot read.
bool PixelFormatOfShm(uint32_t shmFormat, PixelFormat* out);

}  // namespace platform
