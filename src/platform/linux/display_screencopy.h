// Compositors of the wlroots family (sway, Hyprland, river, labwc, Wayfire):
// the primary output is copied with wlr-screencopy, on a Wayland connection
// of our own, into a wl_shm buffer kept between copies (as the X11 backend
// keeps its segment). Sizes are the output's physical pixels, turned as the
// output shows them; a shot's size, format and pixels come from one frame.
#pragma once

#include <memory>

#include "platform/linux/display.h"

namespace platform {

class ScreencopyDisplay : public Display {
 public:
  ScreencopyDisplay();
  ~ScreencopyDisplay() override;

  void Open() override;
  int Width() override;
  int Height() override;
  PixelFormat Format() override;
  void Grab(int x, int y, int w, int h, uint8_t* dst, int dstStride) override;
  bool GrabIntoOwnMemory(int w, int h, LentPixels* out) override;

 private:
  struct Connection;
  std::unique_ptr<Connection> connection_;
};

// How pixels of a wl_shm format are stored, as our pixel formats say it;
// false for a format Kaplo cannot read.
bool PixelFormatOfShm(uint32_t shmFormat, PixelFormat* out);

// Copies the rectangle (x, y, w, h) of the screen as the user sees it, from a
// frame of `width` x `height` rows of `stride` bytes at `bitsPerPixel`, stored
// bottom row first when `yInvert`, of an output shown with `transform`
// (WL_OUTPUT_TRANSFORM_*), to top-down rows at `dst`; the part outside the
// screen is left untouched.
void CopyFrameRows(const uint8_t* frame, int width, int height, int stride, int bitsPerPixel,
                   bool yInvert, int transform, int x, int y, int w, int h, uint8_t* dst,
                   int dstStride);

}  // namespace platform
