// Telling from the screen's pixels whether Kaplo's window is still there,
// whole or faded, over backgrounds smooth and grainy.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>

#include "platform/linux/window/window_trace.h"

using platform::Picture;
using platform::PixelRect;
using platform::ShowsTraceOf;

namespace {

uint32_t Pixel(int r, int g, int b) {
  return static_cast<uint32_t>(r) << 16 | static_cast<uint32_t>(g) << 8 | static_cast<uint32_t>(b);
}

// A window as Kaplo's looks: a grey face, light and dark frame lines, and
// rows of dark strokes as text.
Picture WindowPicture(int width, int height) {
  Picture window;
  window.width = width;
  window.height = height;
  window.pixels.assign(static_cast<size_t>(width) * height, Pixel(0xd4, 0xd0, 0xc8));
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      uint32_t& pixel = window.pixels[static_cast<size_t>(y) * width + x];
      if (x % 60 == 5 || y % 40 == 5) pixel = Pixel(0xff, 0xff, 0xff);
      if (x % 60 == 6 || y % 40 == 6) pixel = Pixel(0x80, 0x80, 0x80);
      if (y % 40 > 14 && y % 40 < 24 && x % 60 > 10 && x % 60 < 50 && (x * 7 + y) % 5 < 2)
        pixel = Pixel(0x10, 0x10, 0x10);
    }
  }
  return window;
}

// A background of smooth colours and a grain of up to `grain` levels.
Picture Background(int width, int height, int grain) {
  std::mt19937 random(7);
  std::uniform_int_distribution<int> noise(-grain, grain);
  Picture background;
  background.width = width;
  background.height = height;
  background.pixels.resize(static_cast<size_t>(width) * height);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const int n = grain > 0 ? noise(random) : 0;
      background.pixels[static_cast<size_t>(y) * width + x] =
          Pixel(std::clamp(60 + x / 3 + n, 0, 255), std::clamp(180 - y / 4 + n, 0, 255),
                std::clamp(90 + (x + y) / 8 + n, 0, 255));
    }
  }
  return background;
}

// The screen with the window over the background at `left`, `top`, drawn
// at `opacity` (0: gone, 1: whole) and shrunk to `scale` round its centre.
Picture Screen(const Picture& background, const Picture& window, int left, int top, double opacity,
               double scale = 1.0) {
  Picture screen = background;
  const double centreX = left + window.width / 2.0, centreY = top + window.height / 2.0;
  for (int y = 0; y < screen.height; ++y) {
    for (int x = 0; x < screen.width; ++x) {
      const int fromX = static_cast<int>(std::floor((x + 0.5 - centreX) / scale + centreX)) - left;
      const int fromY = static_cast<int>(std::floor((y + 0.5 - centreY) / scale + centreY)) - top;
      if (fromX < 0 || fromX >= window.width || fromY < 0 || fromY >= window.height) continue;
      uint32_t& under = screen.pixels[static_cast<size_t>(y) * screen.width + x];
      const uint32_t over = window.pixels[static_cast<size_t>(fromY) * window.width + fromX];
      uint32_t blended = 0;
      for (int shift = 0; shift <= 16; shift += 8) {
        const double a = (over >> shift) & 0xff, b = (under >> shift) & 0xff;
        blended |= static_cast<uint32_t>(a * opacity + b * (1 - opacity) + 0.5) << shift;
      }
      under = blended;
    }
  }
  return screen;
}

struct Case {
  const char* name;
  int grain;       // of the background, in levels
  double opacity;  // of the window on the screen
  double scale;    // of the window on the screen, round its centre
  bool trace;      // what must be told
};

void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }

class WindowTrace : public ::testing::TestWithParam<Case> {};

TEST_P(WindowTrace, IsToldFromTheScreen) {
  const Case& c = GetParam();
  const Picture window = WindowPicture(360, 200);
  const Picture background = Background(460, 300, c.grain);
  const Picture screen = Screen(background, window, 40, 30, c.opacity, c.scale);
  EXPECT_EQ(ShowsTraceOf(screen, 40, 30, window), c.trace);
}

const Case kCases[] = {
    {"WholeOverSmooth", 0, 1.0, 1.0, true},
    {"HalfOverSmooth", 0, 0.5, 1.0, true},
    {"FadedTo15OverSmooth", 0, 0.15, 1.0, true},
    {"FadedTo6OverSmooth", 0, 0.06, 1.0, true},
    {"GoneFromSmooth", 0, 0.0, 1.0, false},
    {"WholeOverGrain", 12, 1.0, 1.0, true},
    {"FadedTo15OverGrain", 12, 0.15, 1.0, true},
    {"GoneFromGrain", 12, 0.0, 1.0, false},
    {"FadedTo15OverCoarseGrain", 40, 0.15, 1.0, true},
    {"GoneFromCoarseGrain", 40, 0.0, 1.0, false},
    {"ShrunkTo90AndHalfOverGrain", 12, 0.5, 0.9, true},
    {"ShrunkTo82AndFadedTo30OverGrain", 12, 0.3, 0.82, true},
    {"ShrunkTo95AndFadedTo15OverSmooth", 0, 0.15, 0.95, true},
};

INSTANTIATE_TEST_SUITE_P(Opacities, WindowTrace, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(WindowTraceAt, TheWindowsPlaceCounts) {
  const Picture window = WindowPicture(360, 200);
  const Picture screen = Screen(Background(460, 300, 4), window, 40, 30, 0.3);
  EXPECT_TRUE(ShowsTraceOf(screen, 40, 30, window));
  // Looked for where it is not, the window's steps are not found.
  EXPECT_FALSE(ShowsTraceOf(screen, 40 + 23, 30 + 17, window));
}

TEST(WindowTraceAt, AWindowWithoutStepsShowsNothingToLookFor) {
  Picture blank;
  blank.width = 100;
  blank.height = 50;
  blank.pixels.assign(100 * 50, Pixel(0xd4, 0xd0, 0xc8));
  const Picture screen = Screen(Background(200, 100, 4), blank, 10, 10, 1.0);
  EXPECT_FALSE(ShowsTraceOf(screen, 10, 10, blank));
}

}  // namespace

namespace {

// Something else drawing in `rect` of the screen (a video under the window):
// steps of its own, coarse and many, over whatever was there.
void Moving(Picture* screen, const PixelRect& rect, int seed) {
  std::mt19937 random(static_cast<unsigned>(seed));
  std::uniform_int_distribution<int> level(0, 255);
  for (int y = rect.y; y < rect.y + rect.height; ++y) {
    for (int x = rect.x; x < rect.x + rect.width; x += 2) {
      const uint32_t pixel = Pixel(level(random), level(random), level(random));
      screen->pixels[static_cast<size_t>(y) * screen->width + x] = pixel;
      screen->pixels[static_cast<size_t>(y) * screen->width + x + 1] = pixel;
    }
  }
}

TEST(WindowTraceBesideSomethingMoving, AFaintWindowIsToldOutsideWhatMoves) {
  const Picture window = WindowPicture(360, 200);
  Picture screen = Screen(Background(460, 300, 4), window, 40, 30, 0.06);
  // A video under most of the window, drawn over the faint copy there.
  const PixelRect video{60, 40, 300, 160};
  Moving(&screen, video, 3);
  // Its own steps hide the faint window when looked at with the rest.
  EXPECT_FALSE(ShowsTraceOf(screen, 40, 30, window));
  EXPECT_TRUE(ShowsTraceOf(screen, 40, 30, window, {video}));
}

TEST(WindowTraceBesideSomethingMoving, WhatMovesIsNotTakenForTheWindow) {
  const Picture window = WindowPicture(360, 200);
  Picture screen = Screen(Background(460, 300, 4), window, 40, 30, 0.0);
  // Steps of the window's own picture drawn by another program under it.
  const PixelRect moving{100, 80, 200, 70};
  const Picture whole = Screen(Background(460, 300, 4), window, 40, 30, 1.0);
  for (int y = moving.y; y < moving.y + moving.height; ++y) {
    for (int x = moving.x; x < moving.x + moving.width; ++x)
      screen.pixels[static_cast<size_t>(y) * screen.width + x] =
          whole.pixels[static_cast<size_t>(y) * screen.width + x];
  }
  EXPECT_TRUE(ShowsTraceOf(screen, 40, 30, window));
  EXPECT_FALSE(ShowsTraceOf(screen, 40, 30, window, {moving}));
}

TEST(WindowTraceBesideSomethingMoving, WhereAllMovesTheWholeIsLookedAt) {
  const Picture window = WindowPicture(360, 200);
  const PixelRect everywhere{0, 0, 460, 300};
  EXPECT_TRUE(ShowsTraceOf(Screen(Background(460, 300, 4), window, 40, 30, 0.5), 40, 30, window,
                           {everywhere}));
  EXPECT_FALSE(ShowsTraceOf(Screen(Background(460, 300, 4), window, 40, 30, 0.0), 40, 30, window,
                            {everywhere}));
}

}  // namespace
