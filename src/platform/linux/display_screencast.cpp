#include "platform/linux/display_screencast.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <utility>

#include "platform/errors.h"
#include "platform/linux/cast_frames.h"
#include "platform/linux/cast_stream.h"
#include "platform/linux/screencast_session.h"

namespace platform {

namespace {

// The user reads the desktop's dialog and chooses; a remembered consent
// answers in milliseconds.
constexpr auto kConsentTime = std::chrono::minutes(2);
// After Kaplo's window left the screen, a frame painted since comes within
// a frame's latency (50-110 ms on GNOME idle, up to 500 ms busy); where none
// comes in this time the screen did not change, as where the window was on
// another monitor. A frame that still shows the window is never the shot:
// the next frames come as the desktop paints them, and where none without
// the window comes in the second time the shot fails.
constexpr ShotWaits kShotWaits = {std::chrono::milliseconds(500), std::chrono::seconds(3)};

constexpr const char* kStopped = "The desktop stopped sharing the screen";

void Say(const std::string& text) { std::fprintf(stderr, "kaplo: %s\n", text.c_str()); }

// Says `text` unless this was said before (`said` keeps that).
void SayOnce(bool* said, const std::string& text) {
  if (!*said) Say(text);
  *said = true;
}

}  // namespace

struct ScreencastDisplay::Cast {
  explicit Cast(sd_bus* bus) : session(bus) {}
  ~Cast() { stream.reset(); }  // the stream before the session that feeds it

  ScreencastSession session;
  CastFrames frames;
  std::unique_ptr<CastStream> stream;
};

ScreencastDisplay::ScreencastDisplay(Use use, std::shared_ptr<PortalDisplay> portal,
                                     std::chrono::milliseconds firstFrameTime)
    : KeptFrameDisplay(PixelFormat{}),
      use_(use),
      portal_(std::move(portal)),
      firstFrameTime_(firstFrameTime),
      news_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

ScreencastDisplay::~ScreencastDisplay() {
  cast_.reset();
  if (news_ >= 0) close(news_);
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
    if (!castable || !OpenCast()) return portal_->CaptureFrame();
  }
  std::shared_ptr<const CastFrame> shot;
  try {
    shot = ShotFrame(cast_->frames, windowLeftAt, windowMarks_.get(), kShotWaits);
  } catch (...) {
    if (!inSeries_) cast_.reset();
    throw;
  }
  if (!inSeries_) cast_.reset();  // a single shot's cast ends with its frame
  ScreenFrame frame;
  frame.rows = shot->pixels.data();
  frame.storedWidth = shot->width;
  frame.storedHeight = shot->height;
  frame.stride = 4 * shot->width;
  frame.lease = std::move(shot);
  return frame;
}

bool ScreencastDisplay::OpenCast() {
  Open();
  auto cast = std::make_unique<Cast>(portal_->Bus());
  try {
    cast->session.Start(ReadRestoreToken(), std::chrono::steady_clock::now() + kConsentTime);
    // Each Start hands back the token for the next; a desktop that keeps none gives none.
    const std::string& token = cast->session.NewRestoreToken();
    static bool saidNotKept = false;
    if (!token.empty() && !KeepRestoreToken(token)) {
      SayOnce(&saidNotKept, "the desktop's consent cannot be kept in " + RestoreTokenPath() +
                                "; it will ask again next time");
    }
    const auto started = std::chrono::steady_clock::now();
    cast->stream = std::make_unique<CastStream>(cast->session.OpenPipeWireRemote(),
                                                cast->session.Source().node, &cast->frames, news_);
    if (!cast->frames.NewerThan(0, started + firstFrameTime_)) {
      const std::string ended = cast->frames.Ended();
      throw EOutOfResources(!ended.empty() ? ended
                                           : "The desktop's screen cast sent no picture within " +
                                                 DurationText(firstFrameTime_));
    }
  } catch (const ECastRefused&) {
    throw;
  } catch (const ECastUnavailable&) {
    if (use_ == Use::kAlways) throw;
    return false;
  } catch (const EOutOfResources& error) {
    if (use_ == Use::kAlways) throw;
    castFailed_ = true;
    static bool saidFallBack = false;
    SayOnce(&saidFallBack, error.Message() + "; shots go through the Screenshot portal instead");
    return false;
  }
  cast_ = std::move(cast);
  CheckSharedMonitorIsPrimary();
  return true;
}

void ScreencastDisplay::CheckSharedMonitorIsPrimary() {
  const CastSource& source = cast_->session.Source();
  if (primaryChecked_ || !source.placed) return;
  primaryChecked_ = true;
  try {
    size_t primary = 0;
    const std::vector<LaidOutScreen> screens = DesktopLayout(&primary);
    const LaidOutScreen& screen = screens.at(primary);
    if (screen.x != source.x || screen.y != source.y || screen.width != source.width ||
        screen.height != source.height) {
      Say("the desktop shares the monitor at " + std::to_string(source.x) + "," +
          std::to_string(source.y) + " (" + std::to_string(source.width) + "x" +
          std::to_string(source.height) + "), not the primary screen; shots show that monitor");
    }
  } catch (const std::exception&) {
    // Where the layout is not known there is nothing to compare with.
  }
}

void ScreencastDisplay::BeginSeries() {
  inSeries_ = true;
  seriesOnPortal_ = false;
  DropKeptFrame();
  try {
    seriesOnPortal_ = !cast_ && !OpenCast();
  } catch (...) {
    inSeries_ = false;
    throw;
  }
}

void ScreencastDisplay::EndSeries() {
  inSeries_ = false;
  seriesOnPortal_ = false;
  DropKeptFrame();
  cast_.reset();
}

void ScreencastDisplay::WindowHiding(const std::function<WindowPicture()>& shown) {
  windowMarks_ = std::make_unique<WindowMarks>(shown());
}

void ScreencastDisplay::WindowLeftScreen() {
  KeptFrameDisplay::WindowLeftScreen();
  // Also where a cast is yet to be opened for the shot: its first frames may
  // be painted before the desktop has taken the window away.
  windowLeftAt_ = MonotonicNow();
}

std::vector<int> ScreencastDisplay::NewsDescriptors() {
  std::vector<int> descriptors;
  if (news_ >= 0) descriptors.push_back(news_);
  if (cast_) descriptors.push_back(sd_bus_get_fd(portal_->Bus()));
  return descriptors;
}

std::string ScreencastDisplay::TakeNews() {
  uint64_t count = 0;
  while (read(news_, &count, sizeof count) > 0) {
  }
  if (!cast_ || !inSeries_) return "";
  if (!cast_->session.Closed() && cast_->frames.Ended().empty()) return "";
  cast_.reset();
  return kStopped;
}

}  // namespace platform
