// Whether a part of the screen still shows Kaplo's window, faded or whole:
// the steps between neighbouring pixels of the window's own picture (its
// text, lines and frames) are looked for in the screen's pixels where the
// window stood. A desktop that fades the window out leaves them there at a
// fraction of their height, over a background that knows nothing of them;
// one that shrinks it as it opens or closes it, nearer its centre.
#pragma once

#include "platform/linux/desktop/picture.h"

namespace platform {

// `screen` holds the screen's pixels round the window, whose own picture
// `window` stood at (`left`, `top`) within it. Where the window's picture has
// no steps to look for, nothing of it can be told apart: false.
bool ShowsTraceOf(const Picture& screen, int left, int top, const Picture& window);

}  // namespace platform
