// The kept frame every whole-frame backend shares: a shot's questions and
// its copy take one frame, the next shot a new one; a size told for a frame
// that expired must still hold; a frame seen with Kaplo's window is never
// handed out after the window left; lent memory is not written again.
#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <vector>

#include "platform/errors.h"
#include "platform/linux/desktop/kept_frame.h"

using namespace platform;

namespace {

struct Size {
  int width, height;
};

// A screen whose every capture is a new frame filled with its number, at
// the size next in line (the last size stays once the line runs out).
class CountingScreen : public KeptFrameDisplay {
 public:
  CountingScreen(std::deque<Size> sizes, std::chrono::milliseconds kept, bool backendBuffer = true,
                 std::optional<PixelFormat> everyFrame = std::nullopt)
      : KeptFrameDisplay(std::move(everyFrame), kept),
        sizes_(std::move(sizes)),
        backendBuffer_(backendBuffer) {}

  void Open() override {}
  int captures = 0;
  // Whether the memory of the frame before was still held when this one was captured.
  std::vector<bool> previousHeld;

 private:
  ScreenFrame CaptureFrame() override {
    ++captures;
    previousHeld.push_back(!previous_.expired());
    const Size size = sizes_.front();
    if (sizes_.size() > 1) sizes_.pop_front();
    auto pixels = std::make_shared<std::vector<uint32_t>>(
        static_cast<size_t>(size.width) * size.height, static_cast<uint32_t>(captures));
    previous_ = pixels;
    ScreenFrame frame;
    frame.rows = reinterpret_cast<const uint8_t*>(pixels->data());
    frame.storedWidth = size.width;
    frame.storedHeight = size.height;
    frame.stride = 4 * size.width;
    frame.backendBuffer = backendBuffer_;
    frame.lease = std::move(pixels);
    return frame;
  }

  std::deque<Size> sizes_;
  bool backendBuffer_;
  std::weak_ptr<void> previous_;
};

constexpr auto kLong = std::chrono::hours(1);
constexpr auto kExpired = std::chrono::milliseconds(0);

// A shot as the program takes one: the size, the format, then the copy.
// The first pixel copied tells which capture it came from.
uint32_t Shoot(Display& screen) {
  const int width = screen.Width(), height = screen.Height();
  (void)screen.Format();
  std::vector<uint32_t> pixels(static_cast<size_t>(width) * height, 0);
  screen.Grab(0, 0, width, height, reinterpret_cast<uint8_t*>(pixels.data()), 4 * width);
  (void)screen.Format();  // asked again once written, as the writers do
  return pixels.front();
}

}  // namespace

TEST(KeptFrame, EachShotTakesOneFrameOfItsOwn) {
  CountingScreen screen({{4, 3}}, kLong);
  EXPECT_EQ(Shoot(screen), 1u);
  EXPECT_EQ(Shoot(screen), 2u);
  EXPECT_EQ(screen.captures, 2);
}

TEST(KeptFrame, AFormatKnownForEveryFrameCapturesNothing) {
  CountingScreen screen({{4, 3}}, kLong, true, PixelFormat{});
  EXPECT_EQ(screen.Format().bitsPerPixel, 32);
  EXPECT_EQ(screen.captures, 0);
  CountingScreen unknown({{4, 3}}, kLong);
  unknown.Format();
  EXPECT_EQ(unknown.captures, 1);
  EXPECT_EQ(Shoot(unknown), 1u);  // and that frame is the shot's
}

// A shot whose questions came too long before its copy: the copy takes a
// new frame, which must still have the size the questions were told.
TEST(KeptFrame, AnExpiredFrameIsTakenAgainAndItsSizeMustHold) {
  struct Case {
    const char* what;
    std::deque<Size> sizes;
    bool fails;
  };
  const Case cases[] = {
      {"same size", {{4, 3}, {4, 3}}, false},
      {"wider", {{4, 3}, {5, 3}}, true},
      {"taller", {{4, 3}, {4, 2}}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CountingScreen screen(c.sizes, kExpired);
    // With nothing kept, only one question can be asked of a frame.
    const int width = screen.Width(), height = c.sizes.front().height;
    std::vector<uint32_t> pixels(static_cast<size_t>(width) * height, 0);
    auto grab = [&] {
      screen.Grab(0, 0, width, height, reinterpret_cast<uint8_t*>(pixels.data()), 4 * width);
    };
    if (c.fails) {
      try {
        grab();
        ADD_FAILURE() << "a copy of another size than told went through";
      } catch (const EOutOfResources& e) {
        EXPECT_EQ(e.Message(), "The screen changed its size while it was being copied");
      }
    } else {
      grab();
      EXPECT_EQ(pixels.back(), static_cast<uint32_t>(screen.captures));
    }
  }
}

TEST(KeptFrame, AFrameSeenWithTheWindowIsNotHandedOutOnceItLeft) {
  CountingScreen screen({{4, 3}}, kLong);
  screen.Width();
  screen.WindowLeftScreen();
  EXPECT_EQ(Shoot(screen), 2u);
}

TEST(KeptFrame, LentMemoryIsHeldAndNeverCapturedInto) {
  CountingScreen screen({{4, 3}}, kLong);
  ASSERT_EQ(screen.Width(), 4);
  Display::LentPixels lent;
  ASSERT_TRUE(screen.GrabIntoOwnMemory(4, 3, &lent));
  EXPECT_EQ(lent.stride, 16);
  uint32_t first;
  std::memcpy(&first, lent.data, 4);
  EXPECT_EQ(first, 1u);
  Shoot(screen);
  lent = {};
  Shoot(screen);
  // The first capture had nothing before it; the second came while the
  // first frame was lent; the third after the second was handed out and copied.
  EXPECT_EQ(screen.previousHeld, (std::vector<bool>{false, true, false}));
}

TEST(KeptFrame, WhatCannotBeLentIsCopiedFromTheSameFrame) {
  struct Case {
    const char* what;
    bool backendBuffer;
    Size asked;
  };
  const Case cases[] = {
      {"not the backend's buffer", false, {4, 3}},
      {"another size", true, {3, 4}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CountingScreen screen({{4, 3}}, kLong, c.backendBuffer);
    Display::LentPixels lent;
    EXPECT_FALSE(screen.GrabIntoOwnMemory(c.asked.width, c.asked.height, &lent));
    EXPECT_EQ(lent.data, nullptr);
    EXPECT_EQ(Shoot(screen), 1u);
    EXPECT_EQ(screen.captures, 1);
  }
}

// The backend's buffer is free for the next frame when it is captured; a
// frame in memory of its own is let go only once the next one is in.
TEST(KeptFrame, ABackendsBufferGoesBackBeforeTheNextCaptureOtherMemoryAfter) {
  for (const bool backendBuffer : {true, false}) {
    SCOPED_TRACE(backendBuffer ? "the backend's buffer" : "memory of its own");
    CountingScreen screen({{4, 3}}, kLong, backendBuffer);
    Shoot(screen);
    Shoot(screen);
    EXPECT_EQ(screen.previousHeld, (std::vector<bool>{false, !backendBuffer}));
  }
}
