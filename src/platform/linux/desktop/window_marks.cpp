/*
 * Picks short, distinctive horizontal runs of pixels from a window's picture and looks for them in
 * a frame. The constructor chooses at most one run per cell and enters the colour of its rarest
 * pixel in a bit filter. ShownIn passes each frame pixel through that filter, works out from a hit
 * where the window would lie, and then checks the marks against that one position.
 */
#include "platform/linux/desktop/window_marks.h"

#include <algorithm>
#include <cstring>
#include <unordered_map>

namespace platform {

namespace {

constexpr uint32_t kColour = 0x00ffffff;  // the fourth byte is not a colour
// The picture is cut into kCells x kCells cells, and each cell that is not
// flat gives one mark, so that the marks lie all over the window.
constexpr int kCells = 4;
// Colour changes a run needs to tell it from a flat or striped surface.
constexpr int kLeastChanges = 3;

// Copied bytewise because a row need not be aligned for 32-bit reads; masked as the marks' pixels
// are, so that the two compare equal.
uint32_t PixelAt(const uint8_t* rows, int stride, int x, int y) {
  uint32_t pixel;
  std::memcpy(&pixel, rows + static_cast<size_t>(y) * stride + 4 * static_cast<size_t>(x), 4);
  return pixel & kColour;
}

// Colour 1 gives 0x9E3779B1 >> 20 = 2531, which is bit 35 of word 39 in keyBits_. Colours may
// share a bit, so a set bit is only a hint, while a clear one rules the colour out.
unsigned KeyBit(uint32_t colour) { return (colour * 2654435761u) >> 20; }  // 12 bits

}  // namespace

WindowMarks::WindowMarks(const Picture& picture) {
  const int width = picture.width, height = picture.height;
  // A picture too small for one run leaves no marks, and ShownIn then answers false.
  if (width < kLength || height < 1 ||
      picture.pixels.size() < static_cast<size_t>(width) * static_cast<size_t>(height)) {
    return;
  }
  auto at = [&](int x, int y) {
    return picture.pixels[static_cast<size_t>(y) * width + x] & kColour;
  };
  // How often each pixel's colour is in the picture: a mark is searched for
  // by its rarest pixel, which few places of a frame share.
  std::unordered_map<uint32_t, int> counts;
  for (uint32_t pixel : picture.pixels) ++counts[pixel & kColour];
  std::vector<int> often(picture.pixels.size());
  for (size_t i = 0; i < often.size(); ++i) often[i] = counts[picture.pixels[i] & kColour];
  auto oftenAt = [&](int x, int y) { return often[static_cast<size_t>(y) * width + x]; };

  for (int cellY = 0; cellY < kCells; ++cellY) {
    for (int cellX = 0; cellX < kCells; ++cellX) {
      const int top = cellY * height / kCells, bottom = (cellY + 1) * height / kCells;
      const int left = cellX * width / kCells;
      // A run may reach into the next cell but not past the picture: at width 100 the last cell
      // starts runs from 75 to 88, and the last covers 88 to 99.
      const int right = std::min((cellX + 1) * width / kCells, width - kLength + 1);
      Mark best;
      // Starting one below the least makes a run with 2 changes lose and one with 3 win.
      int bestChanges = kLeastChanges - 1, bestRarity = 0;
      for (int y = top; y < bottom; ++y) {
        for (int x = left; x < right; ++x) {
          int changes = 0, key = 0;
          for (int i = 1; i < kLength; ++i) {
            if (at(x + i, y) != at(x + i - 1, y)) ++changes;
            if (oftenAt(x + i, y) < oftenAt(x + key, y)) key = i;
          }
          const int rarity = oftenAt(x + key, y);
          // More changes win first, then the lower count: 5 changes with a count of 9 beat 4
          // changes with a count of 1.
          if (changes < bestChanges || (changes == bestChanges && rarity >= bestRarity)) continue;
          bestChanges = changes;
          bestRarity = rarity;
          best.x = x;
          best.y = y;
          best.key = key;
        }
      }
      if (bestChanges < kLeastChanges) continue;  // a flat cell
      for (int i = 0; i < kLength; ++i) best.pixels[i] = at(best.x + i, best.y);
      const unsigned bit = KeyBit(best.pixels[best.key]);
      keyBits_[bit >> 6] |= uint64_t{1} << (bit & 63);
      marks_.push_back(best);
    }
  }
}

bool WindowMarks::MarkAt(const Mark& mark, const uint8_t* rows, int width, int height, int stride,
                         int left, int top) const {
  const int x = left + mark.x, y = top + mark.y;
  // The window may hang over the frame's edge, so left and top can be negative; a mark not wholly
  // inside does not match.
  if (x < 0 || y < 0 || x + kLength > width || y >= height) return false;
  for (int i = 0; i < kLength; ++i) {
    if (PixelAt(rows, stride, x + i, y) != mark.pixels[i]) return false;
  }
  return true;
}

int WindowMarks::MarksInPlace(const uint8_t* rows, int width, int height, int stride, int left,
                              int top) const {
  int inPlace = 0;
  for (const Mark& mark : marks_) {
    if (MarkAt(mark, rows, width, height, stride, left, top)) ++inPlace;
  }
  return inPlace;
}

bool WindowMarks::ShownIn(const uint8_t* rows, int width, int height, int stride) const {
  if (marks_.empty() || rows == nullptr) return false;
  const int needed = std::min<int>(2, static_cast<int>(marks_.size()));
  for (int y = 0; y < height; ++y) {
    const uint8_t* row = rows + static_cast<size_t>(y) * stride;
    for (int x = 0; x < width; ++x) {
      uint32_t pixel;
      std::memcpy(&pixel, row + 4 * static_cast<size_t>(x), 4);
      pixel &= kColour;
      const unsigned bit = KeyBit(pixel);
      if (((keyBits_[bit >> 6] >> (bit & 63)) & 1) == 0) continue;
      for (const Mark& mark : marks_) {
        if (mark.pixels[mark.key] != pixel) continue;
        // A mark at (40, 10) with key 3, hit at pixel (143, 60), puts the window at (100, 50).
        const int left = x - mark.key - mark.x, top = y - mark.y;
        // MarksInPlace counts this mark again, so needing two means one other must fit the same
        // position.
        if (MarkAt(mark, rows, width, height, stride, left, top) &&
            MarksInPlace(rows, width, height, stride, left, top) >= needed) {
          return true;
        }
      }
    }
  }
  return false;
}

}  // namespace platform
