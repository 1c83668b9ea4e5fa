// The frames of a screen cast: every byte order a desktop streams, padded
// rows and offsets, damaged and short buffers refused, and a kept frame
// never changed under a shot that copies it.
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <string>
#include <thread>

#include "platform/errors.h"
#include "platform/linux/desktop/cast_frames.h"
#include "platform/linux/desktop/portal_request.h"
#include "window_pictures.h"

using namespace platform;

namespace {

struct Colour {
  uint8_t r, g, b;
};

// A colour of its own for every pixel.
Colour ColourAt(int x, int y) {
  return {static_cast<uint8_t>(17 * x + 3 * y), static_cast<uint8_t>(5 * x + 29 * y + 1),
          static_cast<uint8_t>(251 - 7 * x - y)};
}

// The four bytes of a pixel in `order`; x and A bytes are 0x5A, a value
// that must not reach the frame.
void Encode(Colour c, CastPixelOrder order, uint8_t* to) {
  const uint8_t o = 0x5A;
  switch (order) {
    case CastPixelOrder::BGRx:
    case CastPixelOrder::BGRA:
      to[0] = c.b, to[1] = c.g, to[2] = c.r, to[3] = o;
      break;
    case CastPixelOrder::RGBx:
    case CastPixelOrder::RGBA:
      to[0] = c.r, to[1] = c.g, to[2] = c.b, to[3] = o;
      break;
    case CastPixelOrder::xRGB:
    case CastPixelOrder::ARGB:
      to[0] = o, to[1] = c.r, to[2] = c.g, to[3] = c.b;
      break;
    case CastPixelOrder::xBGR:
    case CastPixelOrder::ABGR:
      to[0] = o, to[1] = c.b, to[2] = c.g, to[3] = c.r;
      break;
  }
}

// A mapped buffer of `size` bytes, 0xEE outside the picture.
struct Mapped {
  std::vector<uint8_t> memory;
  CastBuffer buffer;

  Mapped(int width, int height, CastPixelOrder order, int stride, uint32_t offset) {
    memory.assign(offset + static_cast<size_t>(stride) * height, 0xEE);
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < width; ++x) {
        Encode(ColourAt(x, y), order,
               memory.data() + offset + static_cast<size_t>(y) * stride + 4 * x);
      }
    }
    buffer.data = memory.data();
    buffer.size = memory.size();
    buffer.offset = offset;
    buffer.stride = stride;
    buffer.filled = static_cast<uint32_t>(memory.size() - offset);
    buffer.width = width;
    buffer.height = height;
    buffer.order = order;
  }
};

TEST(CastFrames, EveryByteOrderStrideAndOffsetGivesThePictureInOurLayout) {
  const CastPixelOrder orders[] = {CastPixelOrder::BGRx, CastPixelOrder::BGRA, CastPixelOrder::RGBx,
                                   CastPixelOrder::RGBA, CastPixelOrder::xRGB, CastPixelOrder::ARGB,
                                   CastPixelOrder::xBGR, CastPixelOrder::ABGR};
  struct Layout {
    int width, height, padding;
    uint32_t offset;
  };
  const Layout layouts[] = {{7, 5, 0, 0}, {7, 5, 12, 0}, {8, 3, 0, 256}, {5, 4, 36, 4096}};
  for (const CastPixelOrder order : orders) {
    for (const Layout& layout : layouts) {
      SCOPED_TRACE(testing::Message() << "order " << static_cast<int>(order) << ", " << layout.width
                                      << "x" << layout.height << " padding " << layout.padding
                                      << " offset " << layout.offset);
      Mapped mapped(layout.width, layout.height, order, 4 * layout.width + layout.padding,
                    layout.offset);
      CastFrames frames;
      ASSERT_TRUE(frames.Offer(mapped.buffer));
      const auto frame = frames.Newest();
      ASSERT_TRUE(frame);
      ASSERT_EQ(frame->width, layout.width);
      ASSERT_EQ(frame->height, layout.height);
      for (int y = 0; y < layout.height; ++y) {
        for (int x = 0; x < layout.width; ++x) {
          const Colour c = ColourAt(x, y);
          const uint8_t* ours = frame->Row(y) + 4 * x;
          ASSERT_EQ(ours[0], c.b) << x << "," << y;
          ASSERT_EQ(ours[1], c.g) << x << "," << y;
          ASSERT_EQ(ours[2], c.r) << x << "," << y;
          ASSERT_EQ(ours[3], 0) << x << "," << y;
        }
      }
    }
  }
}

TEST(CastFrames, EmptyDamagedAndShortBuffersAreSkippedAndTheLastWholeFrameStays) {
  struct Row {
    const char* what;
    void (*spoil)(CastBuffer&);
  };
  const Row rows[] = {
      {"damaged", [](CastBuffer& b) { b.damaged = true; }},
      {"empty chunk", [](CastBuffer& b) { b.filled = 0; }},
      {"chunk shorter than the frame", [](CastBuffer& b) { b.filled -= 1; }},
      {"rows narrower than the width", [](CastBuffer& b) { b.stride = 4 * b.width - 4; }},
      {"negative stride", [](CastBuffer& b) { b.stride = -b.stride; }},
      {"offset past the memory", [](CastBuffer& b) { b.offset += 4; }},
      {"stride past the memory", [](CastBuffer& b) { b.stride += 4; }},
      {"not mapped", [](CastBuffer& b) { b.data = nullptr; }},
      {"no size", [](CastBuffer& b) { b.width = 0; }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    CastFrames frames;
    Mapped whole(6, 4, CastPixelOrder::BGRx, 24, 0);
    ASSERT_TRUE(frames.Offer(whole.buffer));
    Mapped spoilt(6, 4, CastPixelOrder::RGBA, 24, 0);
    row.spoil(spoilt.buffer);
    EXPECT_FALSE(frames.Offer(spoilt.buffer));
    const auto kept = frames.Newest();
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->serial, 1u);
    EXPECT_EQ(kept->Row(3)[4 * 5 + 2], ColourAt(5, 3).r);
  }
}

// A uniform frame of `value`, for the copies below.
Mapped Uniform(uint8_t value) {
  Mapped mapped(64, 32, CastPixelOrder::BGRx, 256, 0);
  std::fill(mapped.memory.begin(), mapped.memory.end(), value);
  return mapped;
}

TEST(CastFrames, AFrameBeingCopiedIsNeverWrittenByTheFramesAfterIt) {
  CastFrames frames;
  Mapped first = Uniform(1);
  ASSERT_TRUE(frames.Offer(first.buffer));
  const auto copying = frames.Newest();
  Mapped second = Uniform(2), third = Uniform(3);
  ASSERT_TRUE(frames.Offer(second.buffer));
  ASSERT_TRUE(frames.Offer(third.buffer));
  EXPECT_EQ(copying->pixels.front(), 1);
  EXPECT_EQ(copying->pixels[copying->pixels.size() - 2], 1);
  EXPECT_EQ(frames.Newest()->pixels.front(), 3);
  EXPECT_EQ(frames.Newest()->serial, 3u);

  // The same while the stream's thread delivers as fast as it can: every
  // frame a shot holds is one frame, never two mixed.
  std::atomic<bool> done{false};
  std::thread stream([&] {
    std::vector<Mapped> pictures;
    for (int value = 0; value < 4; ++value)
      pictures.push_back(Uniform(static_cast<uint8_t>(16 * value)));
    for (int i = 0; i < 3000; ++i) frames.Offer(pictures[i % 4].buffer);
    done = true;
  });
  int mixed = 0, copies = 0;
  while (!done) {
    const auto frame = frames.Newest();
    const uint8_t first = frame->pixels[0];
    for (size_t i = 0; i < frame->pixels.size(); i += 4) {
      if (frame->pixels[i] != first) {
        ++mixed;
        break;
      }
    }
    ++copies;
  }
  stream.join();
  EXPECT_EQ(mixed, 0) << "of " << copies << " copies";
}

TEST(CastFrames, WaitsGiveTheFrameAfterAMarkOrNothingAndWakeWhenTheStreamEnds) {
  using namespace std::chrono;
  CastFrames frames;
  Mapped picture = Uniform(7);
  picture.buffer.painted = MonotonicNow();
  ASSERT_TRUE(frames.Offer(picture.buffer));
  const int64_t mark = MonotonicNow() + 1;

  // Nothing painted after the mark: nothing, once the time is up.
  EXPECT_FALSE(frames.PaintedSince(mark, steady_clock::now() + milliseconds(50)));
  EXPECT_FALSE(frames.NewerThan(1, steady_clock::now() + milliseconds(50)));

  // A frame painted after it comes while the shot waits.
  std::thread stream([&] {
    std::this_thread::sleep_for(milliseconds(30));
    Mapped later = Uniform(9);
    later.buffer.painted = MonotonicNow();
    frames.Offer(later.buffer);
  });
  const auto after = frames.PaintedSince(mark, steady_clock::now() + seconds(5));
  stream.join();
  ASSERT_TRUE(after);
  EXPECT_EQ(after->pixels[0], 9);
  EXPECT_EQ(after->serial, 2u);

  // A stamp on another clock than ours counts as the frame's arrival.
  Mapped foreign = Uniform(11);
  foreign.buffer.painted = 12345;
  const int64_t beforeArrival = MonotonicNow();
  ASSERT_TRUE(frames.Offer(foreign.buffer));
  EXPECT_GE(frames.Newest()->painted, beforeArrival);

  // The end of the stream wakes a waiting shot at once, and says why.
  std::thread ending([&] {
    std::this_thread::sleep_for(milliseconds(30));
    frames.End("The desktop stopped sharing the screen");
  });
  const auto start = steady_clock::now();
  EXPECT_FALSE(frames.NewerThan(3, start + seconds(30)));
  ending.join();
  EXPECT_LT(steady_clock::now() - start, seconds(20));
  EXPECT_EQ(frames.Ended(), "The desktop stopped sharing the screen");
}

// A frame of 160 x 100 on a busy background varied by `seed`, Kaplo's
// window on it or not, as a buffer the stream hands over.
struct WindowScene {
  testing_support::Screen screen{160, 100};
  CastBuffer buffer;

  WindowScene(int seed, bool window, int64_t painted) {
    screen.FillBusy(seed);
    if (window) screen.Draw(testing_support::KaploLikeWindow(), 20, 10);
    buffer = screen.AsCastBuffer(painted);
  }
};

// The background a frame's first pixel tells (FillBusy's blue at 0, 0).
int SeedOf(const CastFrame& frame) { return static_cast<uint8_t>(frame.pixels[0] - 251); }

// What a shot takes from a cast, on frames fed by the test: once Kaplo's
// window has left the screen, the first frame painted since then that does
// not show it, whatever its stamp; never a frame that shows it.
TEST(CastFrames, AShotAfterTheWindowLeftTakesTheFirstFrameWithoutIt) {
  using namespace std::chrono;
  struct Later {
    int64_t paintedAfter;  // ms after the hiding
    bool window;
  };
  struct Case {
    const char* name;
    bool windowLeft;
    bool knownPicture;         // the window's picture was taken when it hid
    bool beforeShowsWindow;    // the newest frame when the window hid
    std::vector<Later> later;  // offered 30 ms apart; backgrounds 2, 3, ...
    int shotSeed;              // the frame the shot must hold; 0: the shot fails
  };
  const Case cases[] = {
      {"the window did not leave: the newest", false, true, true, {}, 1},
      {"the first frame painted since, without the window", true, true, true, {{40, false}}, 2},
      {"painted well after the hiding yet still with the window",
       true,
       true,
       true,
       {{60, true}, {90, false}},
       3},
      {"painted at once, with it, then twice without",
       true,
       true,
       true,
       {{2, true}, {50, true}, {80, false}, {110, false}},
       4},
      {"nothing changes and the window was not on this screen", true, true, false, {}, 1},
      {"nothing changes and the newest shows the window", true, true, true, {}, 0},
      {"the frames keep showing the window", true, true, true, {{20, true}, {50, true}}, 0},
      {"the window's picture unknown: the first painted since",
       true,
       false,
       true,
       {{20, true}, {50, false}},
       2},
  };
  const WindowMarks window(testing_support::KaploLikeWindow());
  const ShotWaits waits = {milliseconds(300), milliseconds(600)};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CastFrames frames;
    WindowScene before(1, c.beforeShowsWindow, MonotonicNow());
    ASSERT_TRUE(frames.Offer(before.buffer));
    const int64_t leftAt = MonotonicNow() + 1'000'000;
    std::thread stream([&] {
      int seed = 2;
      for (const Later& later : c.later) {
        std::this_thread::sleep_for(milliseconds(30));
        WindowScene scene(seed++, later.window, leftAt + later.paintedAfter * 1'000'000);
        frames.Offer(scene.buffer);
      }
    });
    std::shared_ptr<const CastFrame> shot;
    std::string refused;
    try {
      shot =
          ShotFrame(frames, c.windowLeft ? leftAt : 0, c.knownPicture ? &window : nullptr, waits);
    } catch (const Exception& error) {
      refused = error.Message();
    }
    stream.join();
    if (c.shotSeed == 0) {
      EXPECT_FALSE(shot);
      EXPECT_EQ(refused, WindowStillShownText(milliseconds(600)));
    } else {
      ASSERT_TRUE(shot) << refused;
      EXPECT_EQ(SeedOf(*shot), c.shotSeed);
    }
  }
}

// A desktop whose cast keeps showing Kaplo's window after it was hidden (a
// picture of the window left where it was): the shot fails within Kaplo's
// own limit, saying so, rather than keep the window hidden for ever.
TEST(CastFrames, AShotWhileTheCastKeepsShowingTheWindowFailsWithTheReason) {
  using namespace std::chrono;
  const WindowMarks window(testing_support::KaploLikeWindow());
  CastFrames frames;
  WindowScene before(1, true, MonotonicNow());
  ASSERT_TRUE(frames.Offer(before.buffer));
  const int64_t leftAt = MonotonicNow();
  std::atomic<bool> stop{false};
  std::thread stream([&] {
    for (int seed = 2; !stop; ++seed) {
      std::this_thread::sleep_for(milliseconds(40));
      WindowScene scene(seed, true, MonotonicNow());
      frames.Offer(scene.buffer);
    }
  });
  std::future<std::string> shot = std::async(std::launch::async, [&] {
    try {
      ShotFrame(frames, leftAt, &window, kCastShotWaits);
      return std::string("a shot");
    } catch (const Exception& error) {
      return error.Message();
    }
  });
  // Not a measure of speed: a shot that waits a minute waits for ever.
  const bool ended = shot.wait_for(seconds(60)) == std::future_status::ready;
  if (!ended) frames.End("the test gave up waiting");
  stop = true;
  stream.join();
  EXPECT_TRUE(ended) << "the shot still waited a minute after the window was hidden";
  EXPECT_EQ(shot.get(),
            "The shot was not taken: the desktop still showed Kaplo's window 3 seconds after it "
            "was hidden. Try again, or clear \"Hide this window during taking the "
            "screen-shot\" to take shots with the window in them");
}

TEST(CastFrames, AShotFromACastThatEndedOrSentNothingIsRefusedWithTheReason) {
  CastFrames none;
  try {
    ShotFrame(none, 0, nullptr, {std::chrono::milliseconds(10), std::chrono::milliseconds(10)});
    ADD_FAILURE() << "no frame, no shot";
  } catch (const Exception& error) {
    EXPECT_EQ(error.Message(), "The desktop's screen cast has sent no picture yet");
  }
  CastFrames ended;
  Mapped picture = Uniform(1);
  ASSERT_TRUE(ended.Offer(picture.buffer));
  ended.End("The desktop stopped sharing the screen");
  try {
    ShotFrame(ended, 0, nullptr, {std::chrono::milliseconds(10), std::chrono::milliseconds(10)});
    ADD_FAILURE() << "a frame of an ended cast";
  } catch (const Exception& error) {
    EXPECT_EQ(error.Message(), "The desktop stopped sharing the screen");
  }
}

}  // namespace
