// The picture the desktop's Screenshot portal gives, and where the primary
// screen lies in it: the picture covers every screen (their bounding box in
// the desktop's logical layout), rendered at a scale the desktop chooses.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/linux/window_system_screens.h"

namespace platform {

// 32-bit pixels, each 0xXXRRGGBB, top row first.
struct Picture {
  int width = 0;
  int height = 0;
  std::vector<uint32_t> pixels;

  uint32_t* Row(int y) { return pixels.data() + static_cast<size_t>(y) * width; }
  const uint32_t* Row(int y) const { return pixels.data() + static_cast<size_t>(y) * width; }
};

// Reads a PNG file; false when it cannot be read as one.
bool ReadPng(const std::string& path, Picture* out);

// The local path of a file:// URI, its %XX escapes decoded; empty for any other URI.
std::string LocalPathOfUri(const std::string& uri);

// The primary screen's part of a picture of every screen, at the screen's
// physical size: cut where the layout puts it, scaled by the ratio of the
// picture's size to the layout's, and brought to the screen's own pixels with
// a smooth filter where the desktop rendered it at another scale.
Picture PrimaryScreenOf(const Picture& picture, const std::vector<LaidOutScreen>& screens,
                        size_t primary);

// A smooth resampling (a tent filter as wide as a source pixel or as the
// destination pixel's footprint, whichever is wider).
Picture Resampled(const Picture& from, int width, int height);

}  // namespace platform
