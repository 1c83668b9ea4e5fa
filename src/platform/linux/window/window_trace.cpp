#include "platform/linux/window/window_trace.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace platform {

namespace {

// A pixel's brightness, 0 to 255 * 8.
int Brightness(uint32_t pixel) {
  return static_cast<int>(((pixel >> 16) & 0xff) * 2 + ((pixel >> 8) & 0xff) * 5 + (pixel & 0xff));
}

// A step of the window's picture worth looking for: text on a face, a line
// of a frame (in brightness units, about 24 levels of grey).
constexpr int kStep = 24 * 8;

// How much of the screen's steps the window's steps explain (their
// correlation) above which the window is still there. A copy faded to 5 %
// over a textured background stays far above it; a background the window
// left stays near 0, within a few hundredths for the thousands of steps a
// window holds.
constexpr double kTrace = 0.25;

bool LeftOut(const std::vector<PixelRect>& leftOut, int x, int y) {
  for (const PixelRect& rect : leftOut) {
    if (rect.Holds(x, y) || rect.Holds(x + 1, y)) return true;
  }
  return false;
}

// Sums of the window's steps and the screen's steps at the same places.
struct Sums {
  double both = 0, windowSquares = 0, screenSquares = 0;
  int steps = 0;
  void Add(int step, int seen) {
    both += static_cast<double>(step) * seen;
    windowSquares += static_cast<double>(step) * step;
    screenSquares += static_cast<double>(seen) * seen;
    ++steps;
  }
  // How much of the screen's steps the window's steps explain; none where
  // there was no step to look for, or the screen had none where the window had.
  double Correlation() const {
    if (windowSquares == 0 || screenSquares == 0) return 0;
    return both / std::sqrt(windowSquares * screenSquares);
  }
};

// The window drawn at `scale` round its centre: the correlation of its steps
// with the screen's outside `leftOut`, or everywhere where too few steps lie
// outside to tell a faint window from the background by.
double Correlation(const Picture& screen, int left, int top, const Picture& window, double scale,
                   const std::vector<PixelRect>& leftOut) {
  const double centreX = left + window.width / 2.0, centreY = top + window.height / 2.0;
  Sums outside, everywhere;
  for (int y = 0; y < window.height; ++y) {
    const int screenY = static_cast<int>(std::lround(centreY + (top + y - centreY) * scale));
    if (screenY < 0 || screenY >= screen.height) continue;
    const uint32_t* own = window.Row(y);
    const uint32_t* shown = screen.Row(screenY);
    for (int x = 0; x + 1 < window.width; ++x) {
      const int step = Brightness(own[x + 1]) - Brightness(own[x]);
      if (std::abs(step) < kStep) continue;
      const int screenX = static_cast<int>(std::lround(centreX + (left + x - centreX) * scale));
      if (screenX < 0 || screenX + 1 >= screen.width) continue;
      const int seen = Brightness(shown[screenX + 1]) - Brightness(shown[screenX]);
      everywhere.Add(step, seen);
      if (leftOut.empty() || !LeftOut(leftOut, screenX, screenY)) outside.Add(step, seen);
    }
  }
  return outside.steps * 4 >= everywhere.steps ? outside.Correlation() : everywhere.Correlation();
}

}  // namespace

bool ShowsTraceOf(const Picture& screen, int left, int top, const Picture& window,
                  const std::vector<PixelRect>& leftOut) {
  // Where it stands, and shrunk round its centre as desktops open and close
  // windows (to 0.8 of their size), a step apart that shifts no step of the
  // window by a pixel.
  for (int hundredths = 100; hundredths >= 79; --hundredths) {
    const double scale = hundredths / 100.0;
    if (Correlation(screen, left, top, window, scale, leftOut) > kTrace) return true;
  }
  return false;
}

}  // namespace platform
