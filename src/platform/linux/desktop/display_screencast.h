// GNOME, KDE and other desktops with the portal: shots from a screen cast
// (the ScreenCast portal and PipeWire) where one runs, else from the
// Screenshot portal. A series holds a cast open for its whole length, so
// that each shot is a copy of the newest frame: no flash, no shutter sound,
// no file in between, on time. Outside a series a cast is opened only where
// the desktop remembers the user's consent (a kept restore token), so that a
// single shot never makes the desktop ask. The screen is 32-bit true colour.
#pragma once

#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "platform/linux/capture/owned_fd.h"
#include "platform/linux/desktop/display_portal.h"

namespace platform {

struct Cast;
struct CastWish;

class ScreencastDisplay : public KeptFrameDisplay {
 public:
  // kRemembered: a cast for a series, and for a single shot where the
  // consent is remembered; the Screenshot portal otherwise or where no cast
  // can be had. kAlways: every shot from a cast, whose failures are said.
  enum class Use { kRemembered, kAlways };

  // `portal` takes the shots no cast takes.
  // `firstFrameTime`: how long a new cast may take to deliver a frame.
  ScreencastDisplay(Use use, std::shared_ptr<PortalDisplay> portal,
                    std::chrono::milliseconds firstFrameTime = std::chrono::seconds(5));
  ~ScreencastDisplay() override;

  void Open() override;

  using Display::BeginSeries;
  void BeginSeries(SeriesWait& wait) override;
  void EndSeries() override;
  void WindowHiding(const std::function<Picture()>& shown) override;
  void WindowLeftScreen() override;
  void WindowLeftScreenAt(int64_t shownWithoutSince) override;
  std::vector<int> NewsDescriptors() override;
  std::string TakeNews() override;

  // Whether a cast is open now (for tests and benchmarks).
  bool Casting() const { return cast_ != nullptr; }

 private:
  // A shot from the series' cast, from a cast opened for it, or from the
  // Screenshot portal, as the use and the desktop allow.
  ScreenFrame CaptureFrame() override;
  // What a cast is asked for with, the desktop given `consentTime` to answer.
  CastWish Wish(std::chrono::milliseconds consentTime) const;
  // Opens a cast for one shot in place; false where the shot goes to the
  // Screenshot portal instead.
  bool OpenShotCast();
  // A cast that could not be had: raises where that fails the shot or the
  // series (a refusal, any failure in kAlways), else says why once.
  void CastFailed(const std::exception_ptr& failure);
  // A shot from the Screenshot portal where a cast was just given up on.
  ScreenFrame PortalFrameAfterCast();
  // Lets go of a cast that was not had.
  void LetGo(std::unique_ptr<Cast> cast);
  // A cast was had: says what the user should know of it.
  void CastOpened();
  // Tells the user `text`, once in the process.
  void Notice(const std::string& text);

  Use use_;
  std::shared_ptr<PortalDisplay> portal_;
  std::chrono::milliseconds firstFrameTime_;
  OwnedFd news_;  // eventfd the stream's thread writes when the stream ends
  std::unique_ptr<Cast> cast_;
  // Casts given up on while the desktop asked, closed, their connections kept.
  std::vector<std::unique_ptr<Cast>> abandoned_;
  bool dialogWithdrawn_ = false;  // since the last shot
  bool inSeries_ = false;
  bool seriesOnPortal_ = false;
  // When Kaplo's window last left the screen (CLOCK_MONOTONIC, ns), for the
  // shot that follows; 0 where it did not.
  int64_t windowLeftAt_ = 0;
  std::unique_ptr<WindowMarks> windowMarks_;  // the window as it showed when last hidden
  bool castFailed_ = false;     // a cast of this process sent nothing or could not be had
  std::set<std::string> said_;  // the notices told
};

}  // namespace platform
