#include "platform/linux/desktop/cast_opening.h"

#include <sys/eventfd.h>

#include <utility>

#include "platform/linux/desktop/event_descriptor.h"
#include "platform/linux/desktop/first_frame.h"
#include "platform/linux/desktop/pipewire_socket.h"
#include "platform/linux/desktop/restore_token.h"

namespace platform {

namespace {

bool SameScreen(const LaidOutScreen& screen, const CastSource& source) {
  return screen.x == source.x && screen.y == source.y && screen.width == source.width &&
         screen.height == source.height;
}

// Starts the session with the kept token, where the desktop still knows it.
void StartSession(Cast& cast, const CastWish& wish, int wake) {
  std::string token = ReadRestoreToken();
  // Looked up before the portal takes the entry out of its store.
  const RememberedConsent consent(cast.bus.get(), token);
  if (consent.State() == RememberedConsent::Known::kNo) {
    ForgetRestoreToken();
    token.clear();
    if (wish.rememberedOnly) throw ECastForgotten();
  }
  // The desktop holds a Start unanswered while PipeWire is gone; the
  // consent it remembers is not put at stake for a cast that cannot come.
  if (PipeWireNow() == PipeWireState::kGone) throw EPipeWireGone();
  try {
    cast.session.Start(token, wish.consentTime, wake);
  } catch (const ECastRefused&) {
    throw;  // the user's word: the desktop forgets as it said
  } catch (const ECastNotAnswered&) {
    // A remembered consent answers in milliseconds: the desktop asks the
    // user instead, and does not take it.
    throw;
  } catch (...) {
    // Called off, PipeWire or the portal gone, a failure: not the desktop's
    // word on the consent, which is put back once the session has closed.
    cast.session.CloseAndAwait();
    consent.PutBack();
    throw;
  }
}

}  // namespace

Cast::Cast()
    : bus(OpenPortalBus("Cannot reach the session bus for the desktop's ScreenCast portal")),
      session(bus.get()) {}

Cast::~Cast() { stream.reset(); }  // the stream before the session that feeds it

void OpenCast(Cast& cast, const CastWish& wish, int wake,
              const std::function<void()>& firstFrameSlow) {
  StartSession(cast, wish, wake);
  const CastSource& source = cast.session.Source();
  if (wish.primary && source.placed && !SameScreen(*wish.primary, source)) {
    // Nothing of this consent is kept: the next series asks again.
    ForgetRestoreToken();
    throw ECastNotPrimary();
  }
  // Each Start hands back the token for the next; a desktop that keeps none gives none.
  const std::string& token = cast.session.NewRestoreToken();
  cast.consentNotKept = !token.empty() && !KeepRestoreToken(token);

  const auto started = std::chrono::steady_clock::now();
  cast.stream = std::make_unique<CastStream>(cast.session.OpenPipeWireRemote(), source.node,
                                             &cast.frames, wish.news);
  AwaitFirstFrame(cast.frames, started, wish.firstFrameTime, wake, firstFrameSlow);
}

CastOpening::CastOpening(const CastWish& wish)
    : news_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)),
      callOff_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
  if (!news_.valid() || !callOff_.valid()) throw EOutOfResources("Out of system resources");
  thread_ = std::thread([this, wish] { Run(wish); });
}

CastOpening::~CastOpening() {
  CallOff();
  if (thread_.joinable()) thread_.join();
  cast_.reset();
}

void CastOpening::Run(CastWish wish) {
  std::unique_ptr<Cast> cast;
  std::exception_ptr failure;
  try {
    cast = std::make_unique<Cast>();
    OpenCast(*cast, wish, callOff_.get(), [this] {
      {
        std::lock_guard<std::mutex> hold(lock_);
        firstFrameSlow_ = true;
      }
      SignalEvent(news_.get());
    });
  } catch (...) {
    failure = std::current_exception();
  }
  {
    std::lock_guard<std::mutex> hold(lock_);
    cast_ = std::move(cast);
    failure_ = failure;
    done_ = true;
  }
  SignalEvent(news_.get());
}

CastOpening::News CastOpening::Look() {
  TakeEvents(news_.get());
  std::lock_guard<std::mutex> hold(lock_);
  News news;
  news.done = done_;
  news.firstFrameSlow = std::exchange(firstFrameSlow_, false);
  return news;
}

std::unique_ptr<Cast> CastOpening::Take(std::exception_ptr* failure) {
  if (thread_.joinable()) thread_.join();
  *failure = failure_;
  return std::move(cast_);
}

void CastOpening::CallOff() { SignalEvent(callOff_.get()); }

}  // namespace platform
