#include "shot_series.h"

#include <poll.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <vector>

#include "platform/file_stream.h"
#include "platform/linux/capture/owned_fd.h"
#include "screenshot.h"
#include "series_stop.h"
#include "shot_command.h"

using namespace platform;

namespace {

constexpr int64_t kNanosecondsPerSecond = 1000000000;

int64_t MonotonicNanoseconds() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return now.tv_sec * kNanosecondsPerSecond + now.tv_nsec;
}

// Ctrl+C and SIGTERM, held back for the whole process and read from a
// descriptor instead: a shot in progress is never cut short, and a wait
// between shots ends at once.
class EndingRequest {
 public:
  EndingRequest() {
    sigemptyset(&signals_);
    sigaddset(&signals_, SIGINT);
    sigaddset(&signals_, SIGTERM);
    // Before any thread starts (the cast's, PipeWire's), so that each
    // inherits it and none is ended by them.
    sigprocmask(SIG_BLOCK, &signals_, nullptr);
    fd_.reset(signalfd(-1, &signals_, SFD_CLOEXEC | SFD_NONBLOCK));
    // Without the descriptor they would never be seen: they end Kaplo as ever.
    if (!fd_.valid()) sigprocmask(SIG_UNBLOCK, &signals_, nullptr);
  }
  // The signals stay blocked to the end: one still pending would end Kaplo unsaid.

  // Readable once the series is to end; -1 where signals end Kaplo at once.
  int Descriptor() const { return fd_.get(); }

  // The signal that asked for the end (SIGINT, SIGTERM); 0 where none came.
  int Signal() const {
    signalfd_siginfo info{};
    if (!fd_.valid() || read(fd_.get(), &info, sizeof info) != sizeof info) return 0;
    return static_cast<int>(info.ssi_signo);
  }

 private:
  sigset_t signals_;
  OwnedFd fd_;
};

// While the desktop asks the user which screen to share: no window to keep
// answering, only the ending request that calls the asking off.
class WaitOrEnd : public SeriesWait {
 public:
  explicit WaitOrEnd(int ending) : ending_(ending) {}
  bool UntilReadable(int fd) override {
    pollfd watched[2] = {{ending_, POLLIN, 0}, {fd, POLLIN, 0}};
    while (poll(watched, 2, -1) < 0 && errno == EINTR) {
    }
    return (watched[0].revents & POLLIN) == 0;
  }
  void ChangeWindow() override {}

 private:
  int ending_;
};

// Waits until `due` (CLOCK_MONOTONIC, ns). False where the series is to end
// before: Ctrl+C or SIGTERM (`lost` left empty), or the screen held for it
// lost (`lost` says why).
bool WaitForShot(int64_t due, int ending, Display& display, std::string* lost) {
  for (;;) {
    std::vector<pollfd> watched = {{ending, POLLIN, 0}};
    for (const int news : display.NewsDescriptors()) watched.push_back({news, POLLIN, 0});
    const int64_t left = std::max<int64_t>(due - MonotonicNanoseconds(), 0);
    const timespec timeout = {static_cast<time_t>(left / kNanosecondsPerSecond),
                              static_cast<long>(left % kNanosecondsPerSecond)};
    const int ready = ppoll(watched.data(), watched.size(), &timeout, nullptr);
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) {
      if (left == 0 || ready < 0) return true;
      continue;
    }
    if (watched[0].revents & POLLIN) return false;
    *lost = display.TakeNews();
    if (!lost->empty()) return false;
  }
}

// A series a signal ended: said on stderr with how far it got; the exit code
// a shell gives a program that signal ended (130 for SIGINT, 143 for SIGTERM).
int EndedBySignal(int signal, int taken, int count) {
  std::fprintf(stderr, "kaplo: %s\n", SeriesEndedText(signal, taken, count).c_str());
  std::fflush(stderr);
  return 128 + signal;
}

// The shots, once the screen is held; gives the exit code.
int Shoot(int count, int every, bool bmp, const std::string& qualityText,
          const EndingRequest& ending, Display& display) {
  const int64_t interval = static_cast<int64_t>(every) * kNanosecondsPerSecond;
  int64_t due = MonotonicNanoseconds();
  for (int taken = 0;;) {
    try {
      TakeScreenShot(bmp, qualityText);
    } catch (const Exception& failure) {
      SayFailure(SeriesStopped(failure, taken));
      return 1;
    }
    ++taken;
    if (!Print(LastWrittenPath() + "\n")) {
      std::fprintf(stderr, "%s\n", SeriesStoppedText(taken).c_str());
      return 1;
    }
    if (taken >= count) return 0;
    // On the beat; a shot that took longer than the interval delays the
    // next, which then comes at once, and the beat goes on from there.
    due = std::max(due + interval, MonotonicNanoseconds());
    std::string lost;
    if (!WaitForShot(due, ending.Descriptor(), display, &lost)) {
      if (lost.empty()) return EndedBySignal(ending.Signal(), taken, count);
      SayFailure(SeriesStopped(EOutOfResources(lost), taken));
      return 1;
    }
  }
}

}  // namespace

int TakeSeries(int count, int every, bool bmp, const std::string& qualityText) {
  EndingRequest ending;
  const std::shared_ptr<Display> display = DisplayForShots();
  if (display == nullptr) return 1;
  SetShotNameFormats();
  WaitOrEnd wait(ending.Descriptor());
  try {
    display->BeginSeries(wait);
  } catch (const EAbort&) {
    // Ended while the desktop asked: no shot taken, none lost.
    const int signal = ending.Signal();
    return signal != 0 ? EndedBySignal(signal, 0, count) : 0;
  } catch (const Exception& failure) {
    SayFailure(failure);
    return 1;
  }
  const int code = Shoot(count, every, bmp, qualityText, ending, *display);
  display->EndSeries();
  return code;
}
