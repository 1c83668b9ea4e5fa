// Shots of real Xvfb screens: the pixels a test paints on the root window are
// the pixels of the file, at depths 24, 16, 15 and 8, of a two-monitor
// screen only the primary monitor is in the picture, and no shared-memory
// segment outlives the shots that used it.
#include <gtest/gtest.h>
#include <sys/shm.h>
#include <unistd.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

#include "platform/datetime.h"
#include "platform/errors.h"
#include "platform/linux/capture/display_x11.h"
#include "platform/gdi.h"
#include "screenshot.h"
#include "support.h"

// clang-format off
// After everything else: Xlib's macros (None, Bool) clash with other headers.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
// clang-format on

using platform::EOutOfResources;
using platform::FormatSettings;
using platform::GetDC;
using platform::GetDeviceCaps;
using platform::GetSystemMetrics;
using platform::HDC;
using platform::ReleaseDC;
using platform::SelectDisplay;
using platform::X11Display;
using namespace testing_support;

namespace {

// A client that paints blocks of colour on the root window of a server.
class Painter {
 public:
  explicit Painter(const std::string& display) : dpy_(XOpenDisplay(display.c_str())) {
    if (dpy_ == nullptr) throw std::runtime_error("cannot open " + display);
    screen_ = DefaultScreen(dpy_);
    visual_ = DefaultVisual(dpy_, screen_);
    gc_ = XCreateGC(dpy_, RootWindow(dpy_, screen_), 0, nullptr);
  }
  ~Painter() {
    XFreeGC(dpy_, gc_);
    XCloseDisplay(dpy_);
  }
  bool TrueColour() const { return visual_->c_class == TrueColor; }

  // Paints the block and gives the colour the screen now shows there, 8 bits a channel.
  Rgb Fill(int x, int y, int w, int h, uint8_t r, uint8_t g, uint8_t b) {
    unsigned long pixel;
    Rgb shown;
    if (TrueColour()) {
      pixel =
          Pack(r, visual_->red_mask) | Pack(g, visual_->green_mask) | Pack(b, visual_->blue_mask);
      shown = Rgb{Shown(r, visual_->red_mask), Shown(g, visual_->green_mask),
                  Shown(b, visual_->blue_mask)};
    } else {
      XColor colour{};
      colour.red = static_cast<unsigned short>(r * 257);
      colour.green = static_cast<unsigned short>(g * 257);
      colour.blue = static_cast<unsigned short>(b * 257);
      if (!XAllocColor(dpy_, DefaultColormap(dpy_, screen_), &colour)) {
        throw std::runtime_error("no colour");
      }
      pixel = colour.pixel;
      shown = Rgb{static_cast<uint8_t>(colour.red >> 8), static_cast<uint8_t>(colour.green >> 8),
                  static_cast<uint8_t>(colour.blue >> 8)};
    }
    XSetForeground(dpy_, gc_, pixel);
    XFillRectangle(dpy_, RootWindow(dpy_, screen_), gc_, x, y, static_cast<unsigned>(w),
                   static_cast<unsigned>(h));
    XSync(dpy_, False);
    return shown;
  }

  static int Bits(unsigned long mask) { return __builtin_popcountl(mask); }

 private:
  static unsigned long Pack(uint8_t c, unsigned long mask) {
    return (static_cast<unsigned long>(c) >> (8 - Bits(mask))) << __builtin_ctzl(mask);
  }
  // The channel as kept at the screen's precision, still counted in that many bits.
  static uint8_t Shown(uint8_t c, unsigned long mask) {
    return static_cast<uint8_t>(c >> (8 - Bits(mask)));
  }

  ::Display* dpy_;
  int screen_;
  Visual* visual_;
  GC gc_;
};

// Selects the X display for the life of the object, which must end before
// the server's: the display detaches its shared memory from the server.
// The X display, counting the shots whose pixels stayed in the memory the
// server wrote them into (lent to the bitmap) instead of being copied out.
class CountingX11Display : public X11Display {
 public:
  bool GrabIntoOwnMemory(int w, int h, LentPixels* out) override {
    const bool lent = X11Display::GrabIntoOwnMemory(w, h, out);
    lends += lent ? 1 : 0;
    return lent;
  }
  int lends = 0;
};

struct SelectedX11Display {
  SelectedX11Display() : display(std::make_shared<CountingX11Display>()) { SelectDisplay(display); }
  ~SelectedX11Display() { SelectDisplay(nullptr); }
  std::shared_ptr<CountingX11Display> display;
};

struct DepthRow {
  int depth;
  int screenBits;  // GetDeviceCaps(BITSPIXEL)
  int fileBits;
  bool sharedMemory;
};

class X11Shot : public ::testing::TestWithParam<DepthRow> {
 protected:
  void SetUp() override {
    FormatSettings().ShortDateFormat = "yyyymmdd";
    FormatSettings().LongTimeFormat = "hhmmss";
  }
};

TEST_P(X11Shot, TheFileHoldsThePaintedPixels) {
  const DepthRow row = GetParam();
  const int w = 67, h = 41;  // odd sizes: rows need padding at every depth
  Xvfb server(w, h, row.depth, row.sharedMemory);
  setenv("DISPLAY", server.Name().c_str(), 1);
  Painter painter(server.Name());
  // Blocks of random colours; on a colour-mapped screen a few colours only.
  std::mt19937 random(static_cast<unsigned>(row.depth));
  std::vector<Rgb> expected(static_cast<size_t>(w) * h);
  const int block = 5;
  for (int by = 0; by < h; by += block) {
    for (int bx = 0; bx < w; bx += block) {
      const uint8_t r = static_cast<uint8_t>(random()), g = static_cast<uint8_t>(random()),
                    b = static_cast<uint8_t>(random());
      const Rgb shown = painter.Fill(bx, by, block, block, r, g, b);
      for (int y = by; y < std::min(by + block, h); ++y) {
        for (int x = bx; x < std::min(bx + block, w); ++x) expected[y * w + x] = shown;
      }
    }
  }
  SelectedX11Display selected;
  EXPECT_EQ(static_cast<X11Display&>(platform::CurrentDisplay()).UsesSharedMemory(),
            row.sharedMemory);
  HDC screen = GetDC(nullptr);
  ASSERT_NE(screen, nullptr);
  EXPECT_EQ(GetDeviceCaps(screen, platform::BITSPIXEL), row.screenBits);
  ReleaseDC(nullptr, screen);

  TempDriveC drive;
  TakeScreenShot(true, "");
  // With shared memory the bitmap is the segment the server wrote.
  EXPECT_EQ(selected.display->lends, row.sharedMemory ? 1 : 0);
  ASSERT_EQ(drive.Files().size(), 1u);
  const std::string path = drive.File(drive.Files()[0]);
  const auto file = ReadBytes(path);
  ASSERT_GE(file.size(), 54u);
  EXPECT_EQ(Le16(file, 28), static_cast<uint32_t>(row.fileBits));
  EXPECT_EQ(Le32(file, 18), static_cast<uint32_t>(w));
  EXPECT_EQ(Le32(file, 22), static_cast<uint32_t>(h));

  const Picture seen = ReadWithImageMagick(path);
  ASSERT_EQ(seen.width, w);
  ASSERT_EQ(seen.height, h);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      Rgb want = expected[y * w + x];
      Rgb got = seen.At(x, y);
      if (row.depth == 24 || !painter.TrueColour()) {
        // Eight bits a channel: exact.
      } else {
        // The file keeps five bits a channel; the reader widens them its own way.
        got = Rgb{static_cast<uint8_t>(got.r >> 3), static_cast<uint8_t>(got.g >> 3),
                  static_cast<uint8_t>(got.b >> 3)};
        if (row.depth == 16) want.g = static_cast<uint8_t>(want.g >> 1);  // 6 bits of green to 5
      }
      ASSERT_EQ(got, want) << "at " << x << "," << y;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Depths, X11Shot,
                         ::testing::Values(DepthRow{24, 32, 24, true}, DepthRow{16, 16, 16, true},
                                           DepthRow{15, 16, 16, true}, DepthRow{8, 8, 8, true},
                                           DepthRow{24, 32, 24, false}),
                         [](const auto& info) {
                           return "depth" + std::to_string(info.param.depth) +
                                  (info.param.sharedMemory ? "" : "_withoutSharedMemory");
                         });

// While one image holds the segment's pixels, a second copy of the screen
// goes round it: neither image is the other's.
TEST(X11SharedSegment, AnImageKeepsItsPixelsWhileAnotherIsTaken) {
  Xvfb server(40, 30, 24);
  setenv("DISPLAY", server.Name().c_str(), 1);
  Painter painter(server.Name());
  SelectedX11Display selected;
  const Rgb red = painter.Fill(0, 0, 40, 30, 200, 0, 0);
  platform::TImage first;
  GrabScreen(&first, 0, 0, 40, 30);
  const Rgb blue = painter.Fill(0, 0, 40, 30, 0, 0, 200);
  platform::TImage second;
  GrabScreen(&second, 0, 0, 40, 30);
  EXPECT_EQ(selected.display->lends, 1);
  const auto colourAt = [](platform::TImage& image, int x, int y) {
    platform::Surface pixels;
    EXPECT_TRUE(platform::BitmapPixels(image.Picture()->Bitmap()->Handle(), &pixels));
    const platform::RGBQUAD c =
        platform::ColourOf(*pixels.format, platform::ReadPixel(pixels.Row(y), x, 32));
    return Rgb{c.rgbRed, c.rgbGreen, c.rgbBlue};
  };
  EXPECT_EQ(colourAt(first, 39, 29), red);
  EXPECT_EQ(colourAt(second, 39, 29), blue);
}

// Each shot's segment goes once nothing needs its pixels: shots of three sizes,
// one kept while another is taken, whole and a band at a time, never hold
// more than one, and none is left once the display ends. A segment left
// behind stays until the machine restarts.
TEST(X11SharedSegment, NoSegmentOutlivesTheShotsThatUsedIt) {
  FormatSettings().ShortDateFormat = "yyyymmdd";
  FormatSettings().LongTimeFormat = "hhmmss";
  const auto ours = [] { return SharedSegmentsOf(getpid()).size(); };
  ASSERT_EQ(ours(), 0u);
  Xvfb server(1283, 1000, 24);
  setenv("DISPLAY", server.Name().c_str(), 1);
  Painter painter(server.Name());
  painter.Fill(0, 0, 1283, 1000, 20, 140, 60);
  TempDriveC drive;
  {
    SelectedX11Display selected;
    {
      platform::TImage small;
      GrabScreen(&small, 0, 0, 40, 30);
      EXPECT_EQ(ours(), 1u) << "a small shot, kept";
      platform::TImage whole;
      GrabScreen(&whole, 0, 0, 1283, 1000);
      EXPECT_LE(ours(), 1u) << "the whole screen beside the kept one";
    }
    TakeScreenShot(true, "");
    EXPECT_LE(ours(), 1u) << "a shot to a file after the images were let go";
    {
      platform::TImage small;
      GrabScreen(&small, 0, 0, 40, 30);
      platform::TImage larger;
      GrabScreen(&larger, 0, 0, 640, 480);
    }
    TakeScreenShot(true, "");
    EXPECT_LE(ours(), 1u) << "shots of three sizes";
  }
  EXPECT_EQ(ours(), 0u) << "once the display ended";
  {
    SelectedX11Display selected;
    selected.display->PrepareForOneShot();
    TakeScreenShot(true, "");
    EXPECT_LE(ours(), 1u) << "a shot a band at a time";
  }
  EXPECT_EQ(ours(), 0u) << "once the one-shot display ended";
  EXPECT_EQ(drive.Files().size(), 3u);
  // What a failure left is not left on the machine.
  for (const int id : SharedSegmentsOf(getpid())) shmctl(id, IPC_RMID, nullptr);
}

TEST(X11Monitors, OnlyThePrimaryMonitorIsInThePicture) {
  FormatSettings().ShortDateFormat = "yyyymmdd";
  FormatSettings().LongTimeFormat = "hhmmss";
  Xvfb server(800, 120, 24);
  setenv("DISPLAY", server.Name().c_str(), 1);
  Painter painter(server.Name());
  painter.Fill(0, 0, 500, 120, 200, 0, 0);    // the secondary monitor: red
  painter.Fill(500, 0, 300, 120, 0, 0, 200);  // the primary: blue
  painter.Fill(500, 0, 1, 1, 0, 200, 0);      // its top-left corner: green
  RunCommand("DISPLAY=" + server.Name() +
             " xrandr --setmonitor '*Primary' 300/80x120/30+500+0 none");
  RunCommand("DISPLAY=" + server.Name() + " xrandr --setmonitor Secondary 500/130x120/30+0+0 none");

  SelectedX11Display selected;
  EXPECT_EQ(GetSystemMetrics(platform::SM_CXSCREEN), 300);
  EXPECT_EQ(GetSystemMetrics(platform::SM_CYSCREEN), 120);
  TempDriveC drive;
  TakeScreenShot(true, "");
  ASSERT_EQ(drive.Files().size(), 1u);
  const Picture seen = ReadWithImageMagick(drive.File(drive.Files()[0]));
  ASSERT_EQ(seen.width, 300);
  ASSERT_EQ(seen.height, 120);
  EXPECT_EQ(seen.At(0, 0), (Rgb{0, 200, 0}));
  for (int y = 0; y < 120; ++y) {
    for (int x = (y == 0 ? 1 : 0); x < 300; ++x) {
      ASSERT_EQ(seen.At(x, y), (Rgb{0, 0, 200})) << x << "," << y;
    }
  }
}

}  // namespace

namespace {

// The X display whose copy of a band fails after the first, as a server
// that goes away in the middle of a one-shot copy would.
class FailingAfterOneBand : public X11Display {
 public:
  bool GrabRowsIntoOwnMemory(int y, int rows, int w, LentPixels* out) override {
    if (++bands > 1) throw EOutOfResources("the band could not be copied");
    return X11Display::GrabRowsIntoOwnMemory(y, rows, w, out);
  }
  int bands = 0;
};

// A one-shot copy that fails in the middle of the file gives the display's
// own failure, BMP and JPEG alike, and leaves no file.
TEST(X11OneShot, ABandThatCannotBeCopiedFailsTheShotAndLeavesNoFile) {
  FormatSettings().ShortDateFormat = "yyyymmdd";
  FormatSettings().LongTimeFormat = "hhmmss";
  Xvfb server(640, 1000, 24);  // bands of 409 rows: three
  setenv("DISPLAY", server.Name().c_str(), 1);
  for (const bool bmp : {true, false}) {
    SCOPED_TRACE(bmp ? "BMP" : "JPEG");
    TempDriveC drive;
    const auto display = std::make_shared<FailingAfterOneBand>();
    SelectDisplay(display);
    display->PrepareForOneShot();
    try {
      TakeScreenShot(bmp, "90");
      ADD_FAILURE() << "the shot did not fail";
    } catch (const EOutOfResources& error) {
      EXPECT_EQ(error.Message(), "the band could not be copied");
    }
    SelectDisplay(nullptr);
    EXPECT_EQ(display->bands, 2);
    EXPECT_TRUE(drive.Files().empty());
  }
}

// A one-shot copy goes a band of rows at a time through a small segment,
// each band written or encoded as it comes: the BMP and the JPEG are byte for
// byte the ones a whole copy gives, at 24 and 16 bits, on a screen of several
// bands and a short last one.
TEST(X11OneShot, ABandAtATimeGivesTheSameFilesAsTheWholeScreen) {
  FormatSettings().ShortDateFormat = "yyyymmdd";
  FormatSettings().LongTimeFormat = "hhmmss";
  for (const int depth : {24, 16}) {
    SCOPED_TRACE(depth);
    const int w = 1283, h = 1000;  // bands of 204 rows: four and a short fifth
    Xvfb server(w, h, depth);
    setenv("DISPLAY", server.Name().c_str(), 1);
    Painter painter(server.Name());
    std::mt19937 random(7);
    for (int y = 0; y < h; y += 37) {
      for (int x = 0; x < w; x += 53) {
        painter.Fill(x, y, 53, 37, static_cast<uint8_t>(random()), static_cast<uint8_t>(random()),
                     static_cast<uint8_t>(random()));
      }
    }
    for (const bool bmp : {true, false}) {
      SCOPED_TRACE(bmp ? "BMP" : "JPEG");
      std::vector<std::vector<uint8_t>> files;
      for (const bool oneShot : {false, true}) {
        TempDriveC drive;
        SelectedX11Display selected;
        if (oneShot) selected.display->PrepareForOneShot();
        TakeScreenShot(bmp, "90");
        EXPECT_EQ(selected.display->lends, oneShot ? 0 : 1);
        ASSERT_EQ(drive.Files().size(), 1u);
        files.push_back(ReadBytes(drive.File(drive.Files()[0])));
      }
      EXPECT_GT(files[0].size(), 1000u);
      EXPECT_EQ(files[0].size(), files[1].size());
      EXPECT_TRUE(files[0] == files[1]);
    }
  }
}

}  // namespace
