/*
 * Keeps a whole screen as one block of rows in memory, in the pixel format given at construction.
 * Single pixels are written and read in that format, and Grab copies a clipped rectangle out of
 * the same block.
 */
#include "platform/linux/capture/display_virtual.h"

#include <algorithm>

#include "platform/errors.h"

namespace platform {

VirtualDisplay::VirtualDisplay(int width, int height, PixelFormat format)
    : width_(0), height_(0), format_(std::move(format)), stride_(0) {
  Resize(width, height);
}

void VirtualDisplay::Resize(int width, int height) {
  width_ = width;
  height_ = height;
  stride_ = RowStride(width, format_.bitsPerPixel);
  // assign overwrites the old contents too, so no pixel survives a resize.
  pixels_.assign(static_cast<size_t>(stride_) * height, 0);
}

void VirtualDisplay::SetPixel(int x, int y, uint32_t value) {
  WritePixel(&pixels_[static_cast<size_t>(y) * stride_], x, format_.bitsPerPixel, value);
}

uint32_t VirtualDisplay::Pixel(int x, int y) const {
  return ReadPixel(&pixels_[static_cast<size_t>(y) * stride_], x, format_.bitsPerPixel);
}

void VirtualDisplay::Grab(int x, int y, int w, int h, uint8_t* dst, int dstStride) {
  if (failing_) throw EOutOfResources("The display connection was lost");
  // Clips to the screen: with x = -10 and w = 100 on a wide screen, columns 0 to 89 are copied,
  // and left - x puts them at column 10 of the destination.
  const int left = std::max(x, 0), top = std::max(y, 0);
  const int right = std::min(x + w, width_), bottom = std::min(y + h, height_);
  if (left >= right || top >= bottom) return;
  Surface from{pixels_.data(), stride_, width_, height_, false, &format_};
  Surface to{dst, dstStride, w, h, false, &format_};
  ConvertPixels(from, left, top, to, left - x, top - y, right - left, bottom - top);
}

}  // namespace platform
