/*
 * Maps what the user sees back to where the frame stores it. PlacementOf reduces transform and row
 * order to a matrix of 0, 1 and -1 with an offset, and CopyFrameRows clips the rectangle and reads
 * each row or pixel through that mapping.
 */
#include "platform/linux/desktop/frame_geometry.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

namespace platform {

FramePlacement PlacementOf(int transform, bool yInvert, int frameWidth, int frameHeight) {
  // A quarter turn, from where the user sees a pixel to where the frame holds it.
  struct Matrix {
    int xx, xy, yx, yy;
    Matrix operator*(const Matrix& o) const {
      return {xx * o.xx + xy * o.yx, xx * o.xy + xy * o.yy, yx * o.xx + yy * o.yx,
              yx * o.xy + yy * o.yy};
    }
  };
  const Matrix quarter{0, 1, -1, 0};
  const Matrix mirror{-1, 0, 0, 1};
  Matrix m{1, 0, 0, 1};
  for (int turn = 0; turn < transform % 4; ++turn) m = m * quarter;
  if (transform >= 4) m = m * mirror;  // the mirror is applied to what the user sees
  // Multiplied from the left, this negates the frame's y after turn and mirror, as row order
  // belongs to storage, not to the view.
  if (yInvert) m = Matrix{1, 0, 0, -1} * m;
  const bool turned = TurnsSideways(transform);
  const int seenWidth = turned ? frameHeight : frameWidth;
  const int seenHeight = turned ? frameWidth : frameHeight;
  FramePlacement p;
  p.xx = m.xx;
  p.xy = m.xy;
  p.yx = m.yx;
  p.yy = m.yy;
  // A negative factor counts down from the far edge, so the offset keeps results from 0 up. For
  // transform 1 and a 1920x1080 frame the user sees 1080x1920, and y0 is 1079: seen (0, 0) lies at
  // frame (0, 1079).
  p.x0 = (m.xx < 0 ? seenWidth - 1 : 0) + (m.xy < 0 ? seenHeight - 1 : 0);
  p.y0 = (m.yx < 0 ? seenWidth - 1 : 0) + (m.yy < 0 ? seenHeight - 1 : 0);
  return p;
}

void CopyFrameRows(const uint8_t* frame, int width, int height, int stride, int bitsPerPixel,
                   bool yInvert, int transform, int x, int y, int w, int h, uint8_t* dst,
                   int dstStride) {
  const bool turned = TurnsSideways(transform);
  const int seenWidth = turned ? height : width, seenHeight = turned ? width : height;
  const int left = std::max(x, 0), top = std::max(y, 0);
  const int right = std::min(x + w, seenWidth), bottom = std::min(y + h, seenHeight);
  if (left >= right || top >= bottom) return;
  const int bytesPerPixel = bitsPerPixel / 8;
  const FramePlacement p = PlacementOf(transform, yInvert, width, height);
  // Also taken for bottom-up frames and transform 6, where only yy is -1: the rows run backwards
  // but each is stored left to right.
  if (p.xx == 1 && p.xy == 0) {  // whole rows as they lie
    const size_t bytes = static_cast<size_t>(right - left) * bytesPerPixel;
    for (int row = top; row < bottom; ++row) {
      const int from = p.yy * row + p.y0;
      // Offsets count from the unclipped x and y, so with x = -10 screen column 0 lands at pixel
      // 10 of the destination row.
      std::memcpy(dst + static_cast<ptrdiff_t>(row - y) * dstStride + (left - x) * bytesPerPixel,
                  frame + static_cast<ptrdiff_t>(from) * stride + left * bytesPerPixel, bytes);
    }
    return;
  }
  // Turned or mirrored: pixel by pixel, each from where the frame holds it.
  for (int row = top; row < bottom; ++row) {
    uint8_t* to = dst + static_cast<ptrdiff_t>(row - y) * dstStride;
    for (int column = left; column < right; ++column) {
      const int fx = p.xx * column + p.xy * row + p.x0;
      const int fy = p.yx * column + p.yy * row + p.y0;
      std::memcpy(to + (column - x) * bytesPerPixel,
                  frame + static_cast<ptrdiff_t>(fy) * stride + fx * bytesPerPixel, bytesPerPixel);
    }
  }
}

}  // namespace platform
