// An in-memory screen of any size and pixel format, whose pixels a test sets.
#pragma once

#include <vector>

#include "platform/linux/capture/display.h"

namespace platform {

class VirtualDisplay : public Display {
 public:
  VirtualDisplay(int width, int height, PixelFormat format);

  void Open() override {}
  int Width() override { return width_; }
  int Height() override { return height_; }
  PixelFormat Format() override { return format_; }
  void Grab(int x, int y, int w, int h, uint8_t* dst, int dstStride) override;

  // A stored value: a palette index, or a packed value under the masks.
  void SetPixel(int x, int y, uint32_t value);
  uint32_t Pixel(int x, int y) const;
  // Changes the screen size (a change of resolution); the screen becomes black.
  void Resize(int width, int height);
  // When set, every copy fails as a lost connection would.
  void SetFailing(bool failing) { failing_ = failing; }

 private:
  int width_;
  int height_;
  PixelFormat format_;
  int stride_;
  std::vector<uint8_t> pixels_;
  bool failing_ = false;
};

}  // namespace platform
