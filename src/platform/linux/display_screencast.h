// GNOME, KDE and other desktops with the portal: shots from a screen cast
// (the ScreenCast portal and PipeWire) where one runs, else from the
// Screenshot portal. A series holds a cast open for its whole length, so
// that each shot is a copy of the newest frame: no flash, no shutter sound,
// no file in between, on time. Outside a series a cast is opened only where
// the desktop remembers the user's consent (a kept restore token), so that a
// single shot never makes the desktop ask. The screen is 32-bit true colour.
#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "platform/linux/display_portal.h"

namespace platform {

class ScreencastDisplay : public KeptFrameDisplay {
 public:
  // kRemembered: a cast for a series, and for a single shot where the
  // consent is remembered; the Screenshot portal otherwise or where no cast
  // can be had. kAlways: every shot from a cast, whose failures are said.
  enum class Use { kRemembered, kAlways };

  // `portal` takes the shots no cast takes, and lends its bus.
  // `firstFrameTime`: how long a new cast may take to deliver a frame.
  ScreencastDisplay(Use use, std::shared_ptr<PortalDisplay> portal,
                    std::chrono::milliseconds firstFrameTime = std::chrono::seconds(2));
  ~ScreencastDisplay() override;

  void Open() override;

  void BeginSeries() override;
  void EndSeries() override;
  void WindowHiding(const std::function<WindowPicture()>& shown) override;
  void WindowLeftScreen() override;
  std::vector<int> NewsDescriptors() override;
  std::string TakeNews() override;

  // Whether a cast is open now (for tests and benchmarks).
  bool Casting() const { return cast_ != nullptr; }

 private:
  struct Cast;

  // A shot from the series' cast, from a cast opened for it, or from the
  // Screenshot portal, as the use and the desktop allow.
  ScreenFrame CaptureFrame() override;
  // Opens a cast and waits for its first frame. False where no cast can be
  // had here (said on stderr unless the desktop simply has no ScreenCast);
  // raises ECastRefused, and in kAlways every failure.
  bool OpenCast();
  void CheckSharedMonitorIsPrimary();

  Use use_;
  std::shared_ptr<PortalDisplay> portal_;
  std::chrono::milliseconds firstFrameTime_;
  int news_ = -1;  // eventfd the stream's thread writes when the stream ends
  std::unique_ptr<Cast> cast_;
  bool inSeries_ = false;
  bool seriesOnPortal_ = false;
  // When Kaplo's window last left the screen (CLOCK_MONOTONIC, ns), for the
  // shot that follows; 0 where it did not.
  int64_t windowLeftAt_ = 0;
  std::unique_ptr<WindowMarks> windowMarks_;  // the window as it showed when last hidden
  bool primaryChecked_ = false;
  bool castFailed_ = false;  // a cast of this process sent nothing or could not be had
};

}  // namespace platform
