// Kaplo's window found in a frame by its pixels: whole, partly off the
// screen, with a label drawn anew; never on a screen without it, busy or
// of the window's own grey.
#include <gtest/gtest.h>

#include <string>

#include "window_pictures.h"

using namespace platform;
using namespace testing_support;

namespace {

TEST(WindowMarks, TheWindowIsFoundWhereverItShowsAndNowhereElse) {
  struct Case {
    const char* name;
    bool busy;      // a busy background, else one of the window's own grey
    bool drawn;     // the window is on the screen
    int left, top;  // where
    int caption;    // its first label's text (0: as when its picture was taken)
    bool found;
  };
  const int w = 320, h = 200;
  const Case cases[] = {
      {"whole, on a busy screen", true, true, 90, 60, 0, true},
      {"whole, on its own grey", false, true, 90, 60, 0, true},
      {"at the top-left corner", true, true, 0, 0, 0, true},
      {"partly off the left", true, true, -50, 60, 0, true},
      {"partly off the top", true, true, 90, -40, 0, true},
      {"partly off the right", true, true, w - 60, 60, 0, true},
      {"partly off the bottom", true, true, 90, h - 35, 0, true},
      {"with its first label drawn anew", true, true, 90, 60, 3, true},
      {"not there, a busy screen", true, false, 0, 0, 0, false},
      {"not there, a screen of its own grey", false, false, 0, 0, 0, false},
  };
  const WindowMarks marks(KaploLikeWindow());
  ASSERT_TRUE(marks.Any());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Screen screen(w, h);
    if (c.busy) {
      screen.FillBusy(7);
    } else {
      screen.FillFlat(kWindowFace);
    }
    if (c.drawn) screen.Draw(KaploLikeWindow(120, 80, c.caption), c.left, c.top);
    EXPECT_EQ(screen.Shows(marks), c.found);
  }
}

// A piece of the window's text, 16 x 16 pixels, elsewhere on a busy screen
// (as a label or an icon of another program may match one): one mark in its
// place is not the window, wherever the piece was cut.
TEST(WindowMarks, APieceOfTheWindowsTextElsewhereIsNotTheWindow) {
  constexpr int kPiece = 16;
  const platform::Picture window = KaploLikeWindow();
  const WindowMarks marks(window);
  ASSERT_TRUE(marks.Any());
  int pieces = 0, found = 0;
  std::string foundAt;
  for (int top = 0; top + kPiece <= window.height; ++top) {
    for (int left = 0; left + kPiece <= window.width; ++left) {
      Screen screen(64, 48);
      screen.FillBusy(5);
      for (int y = 0; y < kPiece; ++y) {
        for (int x = 0; x < kPiece; ++x) {
          screen.Set(20 + x, 16 + y, window.pixels[(top + y) * window.width + left + x]);
        }
      }
      ++pieces;
      if (screen.Shows(marks)) {
        if (++found <= 3) foundAt += " (" + std::to_string(left) + ", " + std::to_string(top) + ")";
      }
    }
  }
  EXPECT_EQ(found, 0) << found << " of " << pieces
                      << " pieces counted as the window, as the piece at" << foundAt;
}

TEST(WindowMarks, APictureWithNothingToFindItByFindsNothing) {
  Picture flat;
  flat.width = 60;
  flat.height = 40;
  flat.pixels.assign(60 * 40, kWindowFace);
  const WindowMarks marks(flat);
  EXPECT_FALSE(marks.Any());
  Screen screen(100, 100);
  screen.FillFlat(kWindowFace);
  EXPECT_FALSE(screen.Shows(marks));
  // Nor does a picture that does not hold its own size.
  Picture broken;
  broken.width = 60;
  broken.height = 40;
  EXPECT_FALSE(WindowMarks(broken).Any());
}

}  // namespace
