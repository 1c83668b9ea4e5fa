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

#include "platform/linux/capture/owned_fd.h"
#include "platform/linux/capture/window_system_screens.h"
#include "platform/linux/desktop/cast_frames.h"
#include "platform/linux/desktop/cast_stream.h"
#include "platform/linux/desktop/portal_request.h"
#include "platform/linux/desktop/screencast_session.h"

namespace platform {

// The desktop shares another monitor than the primary screen.
class ECastNotPrimary : public EOutOfResources {
 public:
  ECastNotPrimary()
      : EOutOfResources("The desktop shares another monitor than the primary screen") {}
};

// PipeWire does not run: no cast can be had, and the desktop is not asked,
// so that a consent it remembers stays as it is.
class EPipeWireGone : public EOutOfResources {
 public:
  EPipeWireGone() : EOutOfResources("PipeWire does not run, so the screen cannot be cast") {}
};

// The desktop said it no longer knows the remembered consent: the token is
// forgotten, and a single shot does not ask it.
class ECastForgotten : public EOutOfResources {
 public:
  ECastForgotten()
      : EOutOfResources("The desktop did not take the remembered consent to share the screen") {}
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
  // A cast only with a consent the desktop remembers (a single shot): where
  // it says it has none, the desktop is not asked.
  bool rememberedOnly = false;
};

// Opens `cast` here and now; `wake` (-1 for none) becoming readable calls
// it off. `firstFrameSlow` is called, from this thread, once the first
// frame is late. Raises ECastUnavailable, ECastRefused, ECastNotAnswered,
// ECastNotPrimary, ECastCalledOff, ECastForgotten, EPipeWireGone or
// EOutOfResources, and the cast is then the caller's to let go. Keeps the
// token the desktop hands back; forgets the kept one where the desktop says
// it no longer knows it, or shares another monitor. A session that ends
// unanswered for any other reason than the user's refusal or a dialog shown
// instead leaves the desktop's remembered consent as it found it.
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
  int Descriptor() const { return news_.get(); }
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

  OwnedFd news_;     // eventfd: the opening's news for the waiting thread
  OwnedFd callOff_;  // eventfd: the waiting thread's word to stop
  std::mutex lock_;
  bool done_ = false;
  bool firstFrameSlow_ = false;
  std::unique_ptr<Cast> cast_;
  std::exception_ptr failure_;
  std::thread thread_;
};

}  // namespace platform
