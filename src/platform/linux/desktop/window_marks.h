// Kaplo's own window found in a frame of the screen by its pixels. A
// desktop that casts the screen says neither where the window is nor which
// frame is the first without it (GNOME stamps a frame still showing a window
// up to tens of milliseconds after the window was unmapped, and sends no
// damage), so a shot taken after the hiding is checked against the picture
// the window showed when it left.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "platform/linux/desktop/picture.h"

namespace platform {

class WindowMarks {
 public:
  // Short runs of varied pixels, spread over the picture: a few of them
  // still match where a part of the window (a label, a focus frame) was
  // drawn otherwise when the frame was painted.
  explicit WindowMarks(const Picture& picture);

  // Whether the frame (top-down rows, 4 bytes a pixel as in a cast's
  // frames, `stride` bytes apart) shows the window anywhere, whole or in
  // part: two marks (one where the picture has no more) in their places.
  bool ShownIn(const uint8_t* rows, int width, int height, int stride) const;

  // Whether the picture had anything to find it by (a flat picture has not).
  bool Any() const { return !marks_.empty(); }

  static constexpr int kLength = 12;  // pixels in a mark

 private:
  struct Mark {
    int x = 0, y = 0;  // where the run starts in the window's picture
    int key = 0;       // the run's rarest pixel in the picture, searched for first
    std::array<uint32_t, kLength> pixels{};
  };

  // How many marks lie in their places with the window's top-left at (left, top).
  int MarksInPlace(const uint8_t* rows, int width, int height, int stride, int left, int top) const;
  bool MarkAt(const Mark& mark, const uint8_t* rows, int width, int height, int stride, int left,
              int top) const;

  std::vector<Mark> marks_;
  std::array<uint64_t, 64> keyBits_{};  // a filter of the marks' key pixels (4096 bits)
};

}  // namespace platform
