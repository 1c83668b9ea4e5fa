// Whether a part of the screen still shows Kaplo's window, faded or whole:
// the steps between neighbouring pixels of the window's own picture (its
// text, lines and frames) are looked for in the screen's pixels where the
// window stood. A desktop that fades the window out leaves them there at a
// fraction of their height, over a background that knows nothing of them;
// one that shrinks it as it opens or closes it, nearer its centre.
#pragma once

#include <vector>

#include "platform/linux/desktop/picture.h"

namespace platform {

// A rectangle of the screen's pixels.
struct PixelRect {
  int x = 0, y = 0, width = 0, height = 0;
  bool Holds(int px, int py) const {
    return px >= x && px < x + width && py >= y && py < y + height;
  }
};

// `screen` holds the screen's pixels round the window, whose own picture
// `window` stood at (`left`, `top`) within it. Where the window's picture has
// no steps to look for, nothing of it can be told apart: false.
// `leftOut`: parts of `screen` that something else draws anew meanwhile (a
// video under the window), whose own steps would hide a faint window; they
// are not looked at, unless they hold most of the window's steps, where
// nothing else is left to look at.
bool ShowsTraceOf(const Picture& screen, int left, int top, const Picture& window,
                  const std::vector<PixelRect>& leftOut = {});

}  // namespace platform
