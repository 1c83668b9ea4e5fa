// A picture in memory, as the desktop's portals hand pictures over and as
// Kaplo's window is grabbed: 32-bit pixels, each 0xXXRRGGBB (in memory blue,
// green, red, then a byte that is ignored), top row first.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace platform {

struct Picture {
  int width = 0;
  int height = 0;
  std::vector<uint32_t> pixels;

  uint32_t* Row(int y) { return pixels.data() + static_cast<size_t>(y) * width; }
  const uint32_t* Row(int y) const { return pixels.data() + static_cast<size_t>(y) * width; }
};

}  // namespace platform
