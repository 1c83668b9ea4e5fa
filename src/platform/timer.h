// A timer component: while enabled, OnTimer runs once per interval. A slow
// handler delays the next tick; missed ticks are dropped, never made up.
// Ticks go on while the application's report is open.
#pragma once

#include <memory>

#include "platform/controls.h"

namespace platform {

class TTimer : public TObject {
 public:
  TTimer();
  ~TTimer() override;

  int Interval() const { return interval_; }
  void SetInterval(int milliseconds);
  bool Enabled() const { return enabled_; }
  // Switching on starts a full interval anew; raises EOutOfResources ("Not
  // enough timers available") when the system gives no timer.
  void SetEnabled(bool enabled);
  TNotifyEvent OnTimer;

  // One tick of the system's timer: OnTimer.
  void Tick();

 private:
  void Restart();
  struct SystemTimer;  // Qt's timer, or the window Windows' ticks arrive at
  std::unique_ptr<SystemTimer> system_;
  int interval_ = 1000;
  bool enabled_ = false;
};

}  // namespace platform
