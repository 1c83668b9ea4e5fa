// Opening a screen cast for shots: the desktop's consent (remembered, or
// asked of the user, who may take minutes), the monitor it shares checked
// to be the primary screen, the PipeWire stream and its first frame. Each
// cast has a bus connection of its own, so that a series can open its cast
// on a thread of its own while the window goes on answering, and a single
// shot can open one in place, on a short limit.
#pragma once

#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "platform/linux/desktop/cast_frames.h"
#include "platform/linux/desktop/cast_stream.h"
#include "platform/linux/desktop/portal_request.h"
#include "platform/linux/desktop/screencast_session.h"
#include "platform/linux/capture/window_system_screens.h"

namespace platform {

// The desktop shares another monitor than the primary screen.
class ECastNotPrimary : public EOutOfResources {
 public:
  ECastNotPrimary()
      : EOutOfResources("The desktop shares another monitor than the primary screen") {}
};

// An open cast: its bus, its session, the frames its stream keeps.
struct Cast {
  Cast();
  ~Cast();

  BusConnection bus;
  ScreencastSession session;
  CastFrames frames;
  std::unique_ptr<CastStream> stream;
  // The token the desktop handed back could not be kept: it asks again next time.
  bool consentNotKept = false;
};

struct CastWish {
  // How long the desktop may take to answer: its dialog waits on the user.
  std::chrono::milliseconds consentTime;
  // How long a started cast may take to send its first frame.
  std::chrono::milliseconds firstFrameTime;
  // Written by the stream's thread when the stream ends.
  int news = -1;
  // The primary screen's place in the desktop's layout, where known: a cast
  // of another monitor is not taken.
  std::optional<LaidOutScreen> primary;
};

// Opens `cast` here and now; `wake` (-1 for none) becoming readable calls
// it off. `firstFrameSlow` is called, from this thread, once the first
// frame is late. Raises ECastUnavailable, ECastRefused, ECastNotAnswered,
// ECastNotPrimary, ECastCalledOff or EOutOfResources, and the cast is then
// the caller's to let go. Keeps the token the desktop hands back; forgets
// the kept one where the desktop shares another monitor.
void OpenCast(Cast& cast, const CastWish& wish, int wake,
              const std::function<void()>& firstFrameSlow);

// A cast opened on a thread of its own.
class CastOpening {
 public:
  explicit CastOpening(const CastWish& wish);
  // Calls the opening off where it is still going, and waits for its thread.
  ~CastOpening();
  CastOpening(const CastOpening&) = delete;
  CastOpening& operator=(const CastOpening&) = delete;

  // Readable when the opening is done, or its first frame is late.
  int Descriptor() const { return news_; }
  // Reads the descriptor: what it says since the last look.
  struct News {
    bool done = false;
    bool firstFrameSlow = false;
  };
  News Look();
  // Waits for the opening to end (at once once called off): the cast, open
  // or not, and what the opening raised, if it did.
  std::unique_ptr<Cast> Take(std::exception_ptr* failure);
  void CallOff();

 private:
  void Run(CastWish wish);

  int news_ = -1;     // eventfd: the opening's news for the waiting thread
  int callOff_ = -1;  // eventfd: the waiting thread's word to stop
  std::mutex lock_;
  bool done_ = false;
  bool firstFrameSlow_ = false;
  std::unique_ptr<Cast> cast_;
  std::exception_ptr failure_;
  std::thread thread_;
};

// Forgets the kept restore token, so that the desktop asks again.
void ForgetRestoreToken();

}  // namespace platform
