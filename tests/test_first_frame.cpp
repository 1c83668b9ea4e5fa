// A new cast's first frame: a desktop that sends frames only as the screen
// changes still gets Kaplo's first shot, since Kaplo changes its window once
// the frame is late; one that sends none fails with the reason.
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

#include "platform/errors.h"
#include "platform/linux/desktop/first_frame.h"
#include "window_pictures.h"

using namespace platform;

namespace {

// A stand-in desktop casting a screen of 64 x 48: a frame each time the
// screen changes where it `answers`, never one of its own accord.
class DesktopCast {
 public:
  DesktopCast(CastFrames& frames, bool answers)
      : frames_(frames), answers_(answers), thread_([this] { Run(); }) {}
  ~DesktopCast() {
    {
      std::lock_guard<std::mutex> hold(lock_);
      done_ = true;
    }
    changed_.notify_all();
    thread_.join();
  }
  void ScreenChanged() {
    {
      std::lock_guard<std::mutex> hold(lock_);
      ++changes_;
    }
    changed_.notify_all();
  }
  int Changes() {
    std::lock_guard<std::mutex> hold(lock_);
    return changes_;
  }

 private:
  void Run() {
    std::unique_lock<std::mutex> hold(lock_);
    for (int sent = 0;;) {
      changed_.wait(hold, [&] { return done_ || changes_ > sent; });
      if (done_) return;
      sent = changes_;
      if (answers_) Send(sent);
    }
  }
  void Send(int seed) {
    testing_support::Screen screen(64, 48);
    screen.FillBusy(seed);
    frames_.Offer(screen.AsCastBuffer());
  }

  CastFrames& frames_;
  const bool answers_;
  std::mutex lock_;
  std::condition_variable changed_;
  int changes_ = 0;
  bool done_ = false;
  std::thread thread_;
};

TEST(FirstFrame, ADesktopThatSendsFramesOnlyAsTheScreenChangesGetsOneChangeAndSendsIt) {
  using namespace std::chrono;
  struct Case {
    const char* name;
    bool answers;      // the desktop sends a frame when the screen changes
    bool sentAtStart;  // and one as the cast starts
    milliseconds limit;
    int changes;          // the window's changes the wait asked for
    const char* failure;  // null: the first frame came
  };
  const Case cases[] = {
      {"a frame as the cast starts", true, true, seconds(30), 0, nullptr},
      {"frames only as the screen changes", true, false, seconds(30), 1, nullptr},
      {"no frame at all", false, false, seconds(2), 1,
       "The desktop's screen cast sent no picture within 2 seconds"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CastFrames frames;
    DesktopCast desktop(frames, c.answers);
    if (c.sentAtStart) desktop.ScreenChanged();
    const int before = desktop.Changes();
    if (c.sentAtStart) {
      // The stand-in's frame as the cast starts is there before the wait.
      ASSERT_TRUE(frames.NewerThan(0, steady_clock::now() + seconds(30)));
    }
    std::string failure;
    try {
      AwaitFirstFrame(frames, steady_clock::now(), c.limit, -1, [&] { desktop.ScreenChanged(); });
    } catch (const Exception& error) {
      failure = error.Message();
    }
    EXPECT_EQ(desktop.Changes() - before, c.changes);
    if (c.failure == nullptr) {
      EXPECT_EQ(failure, "");
      EXPECT_TRUE(frames.Newest());
    } else {
      EXPECT_EQ(failure, c.failure);
    }
  }
}

}  // namespace
