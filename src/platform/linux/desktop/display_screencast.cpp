#include "platform/linux/desktop/display_screencast.h"

#include <sys/eventfd.h>

#include <utility>

#include "platform/datetime.h"
#include "platform/errors.h"
#include "platform/linux/desktop/cast_frames.h"
#include "platform/linux/desktop/cast_opening.h"
#include "platform/linux/desktop/desktop_layout.h"
#include "platform/linux/desktop/event_descriptor.h"
#include "platform/linux/desktop/kept_frame.h"
#include "platform/linux/desktop/restore_token.h"

namespace platform {

namespace {

// The user reads the desktop's dialog and chooses; a remembered consent
// answers in milliseconds.
constexpr auto kConsentTime = std::chrono::minutes(2);
// A single shot never waits on the desktop's dialog: a consent the desktop
// still knows answers within this, one it has forgotten opens the dialog,
// which is then withdrawn.
constexpr auto kOneShotConsentTime = std::chrono::seconds(1);
// How long a withdrawn dialog of the desktop's may take to leave the screen.
constexpr int kDialogGoes = 1000;  // ms

constexpr const char* kStopped = "The desktop stopped sharing the screen";
constexpr const char* kPortalGone =
    "The desktop's portal went away, so the screen is no longer shared";
constexpr const char* kThroughPortal = "; shots go through the Screenshot portal instead";

}  // namespace

ScreencastDisplay::ScreencastDisplay(Use use, std::shared_ptr<PortalDisplay> portal,
                                     std::chrono::milliseconds firstFrameTime)
    : KeptFrameDisplay(PixelFormat{}),
      use_(use),
      portal_(std::move(portal)),
      firstFrameTime_(firstFrameTime),
      news_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

ScreencastDisplay::~ScreencastDisplay() {
  cast_.reset();  // before the casts given up on, and before its news descriptor
}

void ScreencastDisplay::Open() { portal_->Open(); }

ScreenFrame ScreencastDisplay::CaptureFrame() {
  // The window's leaving counts for the shot that follows it, not for later ones.
  const int64_t windowLeftAt = std::exchange(windowLeftAt_, 0);
  // A single shot's cast that ended before its frame was taken is not used again.
  if (cast_ && !inSeries_ && !cast_->frames.Ended().empty()) cast_.reset();
  if (!cast_) {
    // The series' cast was lost or never had: a cast ended by the desktop
    // is said, not replaced by the portal's flash behind the user's back.
    if (inSeries_ && !seriesOnPortal_) throw EOutOfResources(kStopped);
    // Where a cast already failed this process (a desktop that negotiates a
    // cast but never sends a frame), a single shot does not wait on another.
    const bool castable =
        !inSeries_ && !castFailed_ && (use_ == Use::kAlways || !ReadRestoreToken().empty());
    if (!castable) return portal_->CaptureFrame();
    if (!OpenShotCast()) return PortalFrameAfterCast();
  }
  std::shared_ptr<const CastFrame> shot;
  try {
    shot = ShotFrame(cast_->frames, windowLeftAt, windowMarks_.get(), kCastShotWaits);
  } catch (...) {
    if (!inSeries_) cast_.reset();
    throw;
  }
  if (!inSeries_) cast_.reset();  // a single shot's cast ends with its frame
  return PackedFrame(std::move(shot));
}

ScreenFrame ScreencastDisplay::PortalFrameAfterCast() {
  // The desktop takes a withdrawn dialog away as its session closes (GNOME
  // 43 within half a second): the screen is shot once it has gone.
  if (std::exchange(dialogWithdrawn_, false)) Sleep(kDialogGoes);
  return portal_->CaptureFrame();
}

CastWish ScreencastDisplay::Wish(std::chrono::milliseconds consentTime) const {
  CastWish wish;
  wish.consentTime = consentTime;
  wish.firstFrameTime = firstFrameTime_;
  wish.news = news_.get();
  try {
    size_t primary = 0;
    const std::vector<LaidOutScreen> screens = DesktopLayout(&primary);
    wish.primary = screens.at(primary);
  } catch (const std::exception&) {
    // Where the layout is not known there is nothing to compare with.
  }
  return wish;
}

bool ScreencastDisplay::OpenShotCast() {
  auto cast = std::make_unique<Cast>();
  CastWish wish = Wish(kOneShotConsentTime);
  wish.rememberedOnly = use_ == Use::kRemembered;
  try {
    OpenCast(*cast, wish, -1, nullptr);
    cast_ = std::move(cast);
    CastOpened();
    return true;
  } catch (const ECastForgotten& error) {
    // The desktop said so before it was asked: no dialog to withdraw.
    Notice(error.Message() + kThroughPortal);
    return false;
  } catch (const ECastNotAnswered&) {
    // A consent the desktop no longer knows: its dialog is withdrawn, and
    // the next series asks afresh.
    LetGo(std::move(cast));
    if (use_ == Use::kAlways) throw;
    ForgetRestoreToken();
    Notice(std::string("The desktop did not take the remembered consent to share the screen") +
           kThroughPortal);
    return false;
  } catch (...) {
    LetGo(std::move(cast));
    CastFailed(std::current_exception());
    return false;
  }
}

void ScreencastDisplay::LetGo(std::unique_ptr<Cast> cast) {
  if (!cast || !cast->session.Abandoned()) return;
  // Closing the session takes the desktop's dialog away. Its connection
  // stays for the life of the display: GNOME 43's portal service ends when
  // the connection of a request whose dialog it showed goes, and fails the
  // requests that reach it meanwhile.
  cast->session.Close();
  abandoned_.push_back(std::move(cast));
  dialogWithdrawn_ = true;
}

void ScreencastDisplay::CastFailed(const std::exception_ptr& failure) {
  try {
    std::rethrow_exception(failure);
  } catch (const ECastRefused&) {
    throw;
  } catch (const ECastCalledOff&) {
    throw EAbort();
  } catch (const ECastUnavailable&) {
    if (use_ == Use::kAlways) throw;
  } catch (const ECastNotPrimary& error) {
    if (use_ == Use::kAlways) throw;
    Notice(error.Message() +
           "; shots go through the Screenshot portal, cut to the primary screen, and the next "
           "series asks again which screen to share");
  } catch (const ECastNotAnswered&) {
    throw;
  } catch (const EPipeWireGone& error) {
    // Not this process's lasting failure: PipeWire may come back.
    if (use_ == Use::kAlways) throw;
    Notice(error.Message() + kThroughPortal);
  } catch (const EOutOfResources& error) {
    if (use_ == Use::kAlways) throw;
    castFailed_ = true;
    Notice(error.Message() + kThroughPortal);
  }
}

void ScreencastDisplay::CastOpened() {
  if (cast_->consentNotKept) {
    Notice("The desktop's consent cannot be kept in " + RestoreTokenPath() +
           "; it will ask again next time");
  }
}

void ScreencastDisplay::Notice(const std::string& text) {
  if (said_.insert(text).second) TellUser(text);
}

void ScreencastDisplay::BeginSeries(SeriesWait& wait) {
  inSeries_ = false;
  seriesOnPortal_ = false;
  DropKeptFrame();
  if (!cast_) {
    // The desktop may ask the user, who may take minutes: the window goes
    // on answering meanwhile, and Stop, Esc or closing it calls the asking
    // off (the request is withdrawn as the opening ends).
    CastOpening opening(Wish(kConsentTime));
    bool calledOff = false;
    for (;;) {
      if (!wait.UntilReadable(opening.Descriptor())) {
        opening.CallOff();
        calledOff = true;
        break;
      }
      const CastOpening::News news = opening.Look();
      if (news.firstFrameSlow) wait.ChangeWindow();
      if (news.done) break;
    }
    std::exception_ptr failure;
    std::unique_ptr<Cast> cast = opening.Take(&failure);
    if (calledOff || failure) LetGo(std::move(cast));
    if (calledOff) throw EAbort();
    if (failure) {
      CastFailed(failure);
      seriesOnPortal_ = true;
    } else {
      cast_ = std::move(cast);
      CastOpened();
    }
  }
  inSeries_ = true;
}

void ScreencastDisplay::EndSeries() {
  inSeries_ = false;
  seriesOnPortal_ = false;
  DropKeptFrame();
  cast_.reset();
}

void ScreencastDisplay::WindowHiding(const std::function<Picture()>& shown) {
  windowMarks_ = std::make_unique<WindowMarks>(shown());
}

void ScreencastDisplay::WindowLeftScreen() {
  KeptFrameDisplay::WindowLeftScreen();
  // Also where a cast is yet to be opened for the shot: its first frames may
  // be painted before the desktop has taken the window away.
  windowLeftAt_ = MonotonicNow();
}

void ScreencastDisplay::WindowLeftScreenAt(int64_t shownWithoutSince) {
  KeptFrameDisplay::WindowLeftScreen();
  // Frames painted since are without the window, however late they come.
  windowLeftAt_ = shownWithoutSince;
}

std::vector<int> ScreencastDisplay::NewsDescriptors() {
  std::vector<int> descriptors;
  if (news_.valid()) descriptors.push_back(news_.get());
  if (cast_) descriptors.push_back(sd_bus_get_fd(cast_->bus.get()));
  return descriptors;
}

std::string ScreencastDisplay::TakeNews() {
  TakeEvents(news_.get());
  if (!cast_ || !inSeries_) return "";
  const bool closed = cast_->session.Closed();
  // The stream says how it ended (PipeWire gone is not the desktop's doing);
  // a session the desktop closed is its "Stop sharing".
  std::string why = cast_->frames.Ended();
  if (why.empty() && !closed) return "";
  if (why.empty()) why = cast_->session.PortalGone() ? kPortalGone : kStopped;
  // Closing the stream tells the desktop to end the cast where its session
  // can no longer be closed.
  cast_.reset();
  return why;
}

}  // namespace platform
