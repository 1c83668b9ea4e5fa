// Pictures of a small window like Kaplo's (a grey face, a white field with
// a dark frame, lines of text-like strokes, a button), and screens made of
// a background with that window on them, for the tests that find the window
// in a frame.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/linux/desktop/cast_frames.h"
#include "platform/linux/desktop/window_marks.h"

namespace testing_support {

constexpr uint32_t kWindowFace = 0xefefef;

// The window, `width` x `height`; `caption` varies the strokes of its first
// line of text, as a label drawn anew with another text.
inline platform::Picture KaploLikeWindow(int width = 120, int height = 80, int caption = 0) {
  platform::Picture picture;
  picture.width = width;
  picture.height = height;
  picture.pixels.assign(static_cast<size_t>(width) * height, kWindowFace);
  auto put = [&](int x, int y, uint32_t colour) {
    if (x >= 0 && y >= 0 && x < width && y < height) picture.pixels[y * width + x] = colour;
  };
  // Lines of text: strokes of antialiased greys, one line every 16 rows.
  for (int line = 0; line * 16 + 12 < height; ++line) {
    for (int x = 4; x < width - 4; ++x) {
      for (int y = line * 16 + 4; y < line * 16 + 11; ++y) {
        const int seed = line == 0 ? caption : 0;
        const int stroke = (x * 7 + y * 3 + line * 11 + seed * 5) % 13;
        if (stroke < 4) put(x, y, 0x101010 * (1 + stroke * 3 + line % 2));
      }
    }
  }
  // A white field with a dark frame, right of the middle.
  for (int y = height / 2; y < height / 2 + 12 && y < height; ++y) {
    for (int x = width / 2; x < width - 6; ++x) {
      const bool edge = y == height / 2 || y == height / 2 + 11 || x == width / 2 || x == width - 7;
      put(x, y, edge ? 0x7a7a7a : 0xffffff);
    }
  }
  return picture;
}

// A screen of 32-bit pixels (blue, green, red, x), top row first.
struct Screen {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> bytes;

  Screen(int w, int h) : width(w), height(h), bytes(static_cast<size_t>(w) * h * 4) {}
  int Stride() const { return 4 * width; }

  void Set(int x, int y, uint32_t colour) {
    if (x < 0 || y < 0 || x >= width || y >= height) return;
    // The fourth byte is the producer's; it is not a colour.
    const uint32_t stored = colour | 0x5a000000;
    std::memcpy(bytes.data() + (static_cast<size_t>(y) * width + x) * 4, &stored, 4);
  }
  // A busy background: a colour of its own for every pixel, varied by `seed`.
  void FillBusy(int seed) {
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < width; ++x) {
        Set(x, y,
            ((x * 37 + y * 11 + seed * 101) & 0xff) << 16 | ((x * 5 + y * 29 + seed) & 0xff) << 8 |
                ((251 - 7 * x - y + seed) & 0xff));
      }
    }
  }
  void FillFlat(uint32_t colour) {
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < width; ++x) Set(x, y, colour);
    }
  }
  // The window drawn with its top-left at (left, top), clipped to the screen.
  void Draw(const platform::Picture& window, int left, int top) {
    for (int y = 0; y < window.height; ++y) {
      for (int x = 0; x < window.width; ++x) {
        Set(left + x, top + y, window.pixels[static_cast<size_t>(y) * window.width + x]);
      }
    }
  }
  // The screen as a cast's stream hands a frame over, painted at `painted`.
  platform::CastBuffer AsCastBuffer(int64_t painted = 0) const {
    platform::CastBuffer buffer;
    buffer.data = bytes.data();
    buffer.size = bytes.size();
    buffer.stride = Stride();
    buffer.filled = static_cast<uint32_t>(buffer.size);
    buffer.width = width;
    buffer.height = height;
    buffer.painted = painted;
    return buffer;
  }
  bool Shows(const platform::WindowMarks& marks) const {
    return marks.ShownIn(bytes.data(), width, height, Stride());
  }
};

}  // namespace testing_support
