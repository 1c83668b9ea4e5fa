// Where the pixels of a frame lie as the user sees them: an output may show
// its frames turned or mirrored (wl_output's transforms) and a frame may be
// stored bottom row first. Pure arithmetic, alike for every way a frame comes.
#pragma once

#include <cstdint>

namespace platform {

// Whether a transform (WL_OUTPUT_TRANSFORM_*) turns the output a quarter,
// so that the user sees the frame's width as height and its height as width.
inline bool TurnsSideways(int transform) { return transform % 2 == 1; }

// Where the pixel the user sees at (x, y) of an output lies in a frame of
// that output, for each transform: frameX = xx * x + xy * y + x0, and so on.
struct FramePlacement {
  int xx = 1, xy = 0, x0 = 0;
  int yx = 0, yy = 1, y0 = 0;
};
FramePlacement PlacementOf(int transform, bool yInvert, int frameWidth, int frameHeight);

// Copies the rectangle (x, y, w, h) of the screen as the user sees it, from a
// frame of `width` x `height` rows of `stride` bytes at `bitsPerPixel`, stored
// bottom row first when `yInvert`, of an output shown with `transform`
// (wl_output's transform numbers; 0 for rows as they lie), to top-down rows
// at `dst`; the part outside the screen is left untouched.
void CopyFrameRows(const uint8_t* frame, int width, int height, int stride, int bitsPerPixel,
                   bool yInvert, int transform, int x, int y, int w, int h, uint8_t* dst,
                   int dstStride);

}  // namespace platform
