// Screen copy from a compositor whose frames come bottom row first with the
// Y_INVERT flag, as a GL compositor's do: the shot is the screen the right
// way up, however the frame reaches the file; and a copy that leaves the
// buffer's last row and column unwritten is never a shot.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "support.h"

using namespace testing_support;

namespace {

constexpr int kWidth = 64;
constexpr int kHeight = 48;

// The compositor's picture, as flipped_compositor.cpp paints it.
Rgb PicturePixel(int x, int y) {
  return Rgb{static_cast<uint8_t>(x & 0xFF), static_cast<uint8_t>(y & 0xFF),
             static_cast<uint8_t>((x ^ y) & 0xFF)};
}

class FlippedCompositor {
 public:
  // `shortCopies`: how many first copies leave the last row and column
  // unwritten (-1: every one).
  explicit FlippedCompositor(int shortCopies = 0) {
    char pattern[] = "/tmp/kaplo-flipped.XXXXXX";
    runtime_ = mkdtemp(pattern);
    chmod(runtime_.c_str(), 0700);
    pid_ = Spawn({KAPLO_FLIPPED_COMPOSITOR, "wayland-flipped", std::to_string(kWidth),
                  std::to_string(kHeight), std::to_string(shortCopies)},
                 {{"XDG_RUNTIME_DIR", runtime_}}, runtime_ + "/log");
    for (int i = 0; i < 100 && !FileExists(runtime_ + "/wayland-flipped"); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  }
  ~FlippedCompositor() {
    EndProcess(pid_);
    RunCommand("rm -rf '" + runtime_ + "'");
  }
  // The environment a client reaches it with.
  std::string Environment() const {
    return "env -u DISPLAY XDG_RUNTIME_DIR='" + runtime_ + "' WAYLAND_DISPLAY=wayland-flipped";
  }

 private:
  std::string runtime_;
  pid_t pid_ = -1;
};

TEST(FlippedFrames, TheShotIsTheScreenTheRightWayUpInEachFormat) {
  FlippedCompositor compositor;
  for (const std::string format : {"", " --jpeg 100"}) {
    SCOPED_TRACE(format.empty() ? "bmp" : "jpeg");
    TempDriveC drive;
    const std::string out = RunCommand(compositor.Environment() +
                                       " KAPLO_CAPTURE=screencopy KAPLO_DRIVE_C='" + drive.Path() +
                                       "' " KAPLO_BINARY " --shot" + format + " 2>&1");
    ASSERT_EQ(drive.Files().size(), 1u) << out;
    const Picture shot = ReadWithImageMagick(drive.File(drive.Files()[0]));
    ASSERT_EQ(shot.width, kWidth);
    ASSERT_EQ(shot.height, kHeight);
    // Exact for BMP. JPEG at 100 keeps the smooth red (x) and green (y)
    // within a few levels; its blue (x ^ y) is all edges, so it is left out.
    const bool bmp = format.empty();
    const int tolerance = bmp ? 0 : 6;
    int wrong = 0;
    for (int y = 0; y < kHeight; ++y) {
      for (int x = 0; x < kWidth; ++x) {
        const Rgb got = shot.At(x, y), want = PicturePixel(x, y);
        wrong += std::abs(got.r - want.r) > tolerance || std::abs(got.g - want.g) > tolerance ||
                 (bmp && got.b != want.b);
      }
    }
    EXPECT_EQ(wrong, 0) << "top-left " << int(shot.At(0, 0).g) << ", bottom-left "
                        << int(shot.At(0, kHeight - 1).g) << " (green is the row)";
  }
}

// The compositor copies a frame one row and one column short of the buffer
// it described, without telling a new mode: once, and the copy taken again
// is the whole picture; every time, and the shot fails and leaves no file.
TEST(FlippedFrames, ACopyThatLeavesTheBuffersEdgesUnwrittenIsNeverAShot) {
  struct Case {
    const char* name;
    int shortCopies;
    bool written;
  };
  for (const Case& c : {Case{"once", 1, true}, Case{"every time", -1, false}}) {
    SCOPED_TRACE(c.name);
    FlippedCompositor compositor(c.shortCopies);
    TempDriveC drive;
    const std::string out = RunCommand(compositor.Environment() +
                                       " KAPLO_CAPTURE=screencopy KAPLO_DRIVE_C='" + drive.Path() +
                                       "' " KAPLO_BINARY " --shot 2>&1; echo \"exit $?\"");
    if (!c.written) {
      EXPECT_TRUE(drive.Files().empty()) << out;
      EXPECT_NE(out.find("The screen changed its size while it was being copied"),
                std::string::npos)
          << out;
      EXPECT_NE(out.find("exit 1"), std::string::npos) << out;
      continue;
    }
    ASSERT_EQ(drive.Files().size(), 1u) << out;
    const Picture shot = ReadWithImageMagick(drive.File(drive.Files()[0]));
    ASSERT_EQ(shot.width, kWidth);
    ASSERT_EQ(shot.height, kHeight);
    int wrong = 0;
    for (int y = 0; y < kHeight; ++y) {
      for (int x = 0; x < kWidth; ++x) wrong += !(shot.At(x, y) == PicturePixel(x, y));
    }
    EXPECT_EQ(wrong, 0);
  }
}

}  // namespace
