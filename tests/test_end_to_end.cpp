// The real program on a real X server, driven by key presses.
#include <gtest/gtest.h>

#include <thread>

#include "kaplo_process.h"
#include "support.h"

// clang-format off
// After everything else: Xlib's macros (None, Bool) clash with other headers.
#include <X11/Xlib.h>
// clang-format on

using namespace testing_support;

namespace {

constexpr int kWidth = 640, kHeight = 400;

// Makes coloured bands the root window's background, which the server itself
// paints back wherever a window leaves; gives the colour of each pixel.
std::vector<Rgb> PaintBackground(const std::string& display) {
  ::Display* dpy = XOpenDisplay(display.c_str());
  const int screen = DefaultScreen(dpy);
  const Window root = RootWindow(dpy, screen);
  const Pixmap pixmap = XCreatePixmap(dpy, root, kWidth, kHeight, DefaultDepth(dpy, screen));
  GC gc = XCreateGC(dpy, pixmap, 0, nullptr);
  std::vector<Rgb> pixels(static_cast<size_t>(kWidth) * kHeight);
  for (int band = 0; band < kWidth / 40; ++band) {
    const Rgb colour{static_cast<uint8_t>(band * 16), static_cast<uint8_t>(255 - band * 10),
                     static_cast<uint8_t>((band * 77) % 256)};
    XSetForeground(dpy, gc, (colour.r << 16) | (colour.g << 8) | colour.b);
    XFillRectangle(dpy, pixmap, gc, band * 40, 0, 40, kHeight);
    for (int y = 0; y < kHeight; ++y) {
      for (int x = band * 40; x < band * 40 + 40; ++x) pixels[y * kWidth + x] = colour;
    }
  }
  XFreeGC(dpy, gc);
  XSetWindowBackgroundPixmap(dpy, root, pixmap);
  XClearWindow(dpy, root);
  XFreePixmap(dpy, pixmap);
  XSync(dpy, False);
  XCloseDisplay(dpy);
  return pixels;
}

class EndToEnd : public ::testing::Test {
 protected:
  Xvfb server{kWidth, kHeight, 24};
  TempDriveC drive;
  std::vector<Rgb> background = PaintBackground(server.Name());
};

// How many pixels of the file differ from the painted background, inside and
// outside the window's rectangle (205, 119, 361 x 196).
std::pair<int, int> Differences(const Picture& picture, const std::vector<Rgb>& background) {
  int inside = 0, outside = 0;
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      if (picture.At(x, y) == background[y * kWidth + x]) continue;
      const bool inWindow = x >= 205 && x < 205 + 361 && y >= 119 && y < 119 + 196;
      ++(inWindow ? inside : outside);
    }
  }
  return {inside, outside};
}

TEST_F(EndToEnd, AltGWritesTheScreenWithoutTheWindowWhenHidden) {
  KaploProcess kaplo(server.Name(), drive.Path());
  kaplo.Focus();
  kaplo.Xdotool("key alt+g");
  const auto files = WaitForFiles(drive, 1, 10);
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(files[0].size(), std::string("20261216_093000.bmp").size());
  const Picture picture = ReadWithImageMagick(drive.File(files[0]));
  ASSERT_EQ(picture.width, kWidth);
  ASSERT_EQ(picture.height, kHeight);
  EXPECT_EQ(Differences(picture, background), std::make_pair(0, 0));
  // The window is back afterwards.
  EXPECT_EQ(kaplo.VisibleKaploWindows().size(), 1u);
  // Its WM_CLASS names it by Kaplo's application id.
  EXPECT_NE(RunCommand("DISPLAY=" + server.Name() + " xdotool search --classname '^org.kaplo.Kaplo$'"),
            "");
  EXPECT_EQ(kaplo.Close(), 0);
}

TEST_F(EndToEnd, WithTheHideBoxClearedTheWindowIsInThePicture) {
  KaploProcess kaplo(server.Name(), drive.Path());
  kaplo.Focus();
  // From the interval field: Tab to the count, to Start, to the check box; Space clears it.
  kaplo.Xdotool("key Tab Tab Tab space");
  kaplo.Xdotool("key alt+g");
  const auto files = WaitForFiles(drive, 1, 10);
  ASSERT_EQ(files.size(), 1u);
  const Picture picture = ReadWithImageMagick(drive.File(files[0]));
  ASSERT_EQ(picture.width, kWidth);
  const auto [inside, outside] = Differences(picture, background);
  EXPECT_EQ(outside, 0);
  EXPECT_GT(inside, 361 * 196 / 2);  // the window covers its rectangle
  EXPECT_EQ(kaplo.Close(), 0);
}

TEST_F(EndToEnd, AFolderThatCannotBeWrittenGivesAReportAndTheWindowStays) {
  KaploProcess kaplo(server.Name(), drive.Path() + "/missing");
  kaplo.Focus();
  kaplo.Xdotool("key alt+g");
  std::vector<std::string> windows;
  for (int i = 0; i < 50 && windows.size() < 2; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    windows = kaplo.VisibleKaploWindows();
  }
  // The main window and the report, both titled "Kaplo", both on screen.
  ASSERT_EQ(windows.size(), 2u);
  EXPECT_NE(std::find(windows.begin(), windows.end(), kaplo.WindowId()), windows.end());
  EXPECT_TRUE(drive.Files().empty());
  // OK closes the report; the program carries on.
  const std::string report = windows[0] == kaplo.WindowId() ? windows[1] : windows[0];
  kaplo.Xdotool("windowfocus --sync " + report);
  kaplo.Xdotool("key Return");
  for (int i = 0; i < 50 && kaplo.VisibleKaploWindows().size() != 1; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  EXPECT_EQ(kaplo.VisibleKaploWindows(), std::vector<std::string>{kaplo.WindowId()});
  EXPECT_TRUE(kaplo.Running());
  EXPECT_EQ(kaplo.Close(), 0);
}

TEST_F(EndToEnd, ASeriesTypedAndStartedWithEnterTakesItsShotsThenStops) {
  KaploProcess kaplo(server.Name(), drive.Path());
  kaplo.Focus();
  StartSeries(kaplo, "1", "3");
  const auto files = WaitForFiles(drive, 3, 10);
  ASSERT_EQ(files.size(), 3u);
  // Three different seconds, so three different names.
  for (const std::string& name : files) EXPECT_EQ(name.substr(name.size() - 4), ".bmp");
  std::this_thread::sleep_for(std::chrono::milliseconds(2500));
  EXPECT_EQ(drive.Files().size(), 3u);  // idle again: no fourth shot
  EXPECT_EQ(kaplo.Close(), 0);
}

TEST_F(EndToEnd, ClosingTheWindowDuringASeriesEndsTheProgram) {
  KaploProcess kaplo(server.Name(), drive.Path());
  kaplo.Focus();
  StartSeries(kaplo, "2", "50");
  std::this_thread::sleep_for(std::chrono::milliseconds(1200));  // mid-countdown
  EXPECT_EQ(kaplo.Close(), 0);
  const size_t shots = drive.Files().size();
  std::this_thread::sleep_for(std::chrono::milliseconds(2500));
  EXPECT_EQ(drive.Files().size(), shots);
}

TEST_F(EndToEnd, JpegChosenFromTheKeyboardWritesAJpegAtTheTypedQuality) {
  KaploProcess kaplo(server.Name(), drive.Path());
  kaplo.Focus();
  // Tab to the check box, Down to "jpeg" (chosen on arrival), Tab to the quality field.
  kaplo.Xdotool("key Tab Tab Tab Down Tab ctrl+a");
  kaplo.Xdotool("type 55");
  kaplo.Xdotool("key alt+g");
  const auto files = WaitForFiles(drive, 1, 10);
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(files[0].size(), std::string("20261216_093000.jpeg").size());
  EXPECT_EQ(files[0].substr(files[0].size() - 5), ".jpeg");
  const auto bytes = ReadBytes(drive.File(files[0]));
  ASSERT_GT(bytes.size(), 25u + 64);
  // The first DQT table's first entry: 16 scaled for quality 55 is 14.
  EXPECT_EQ(bytes[20], 0xFF);
  EXPECT_EQ(bytes[21], 0xDB);
  EXPECT_EQ(bytes[25], 14);
  const Picture picture = ReadWithImageMagick(drive.File(files[0]));
  EXPECT_EQ(picture.width, kWidth);
  EXPECT_EQ(picture.height, kHeight);
  EXPECT_EQ(kaplo.Close(), 0);
}

}  // namespace
