#include "platform/timer.h"

#include <QTimer>

#include "platform/application.h"
#include "platform/errors.h"

namespace platform {

struct TTimer::SystemTimer {
  QTimer timer;
};

TTimer::TTimer() : system_(std::make_unique<SystemTimer>()) {
  // Precise: a tick every 1000 ms, not whenever the system finds it
  // convenient. A repeating Qt timer that falls behind fires once and then
  // keeps its period from that moment, so ticks never pile up.
  system_->timer.setTimerType(Qt::PreciseTimer);
  QObject::connect(&system_->timer, &QTimer::timeout, [this] { Tick(); });
}

TTimer::~TTimer() { system_->timer.stop(); }

void TTimer::Tick() {
  // Also while a report is open, whose modal loop goes on dispatching: the
  // series keeps its beat behind the box.
  if (OnTimer) Application->Dispatch([this] { OnTimer(this); });
}

void TTimer::SetInterval(int milliseconds) {
  interval_ = milliseconds;
  if (enabled_) Restart();
}

void TTimer::SetEnabled(bool enabled) {
  if (!enabled) {
    enabled_ = false;
    system_->timer.stop();
    return;
  }
  enabled_ = true;
  Restart();
}

void TTimer::Restart() {
  QTimer& timer = system_->timer;
  timer.stop();
  if (interval_ <= 0) return;
  timer.start(interval_);
  // Qt hands out timer ids from 1; 0 is its answer when it has none to give.
  if (timer.timerId() <= 0) {
    timer.stop();
    enabled_ = false;
    throw EOutOfResources("Not enough timers available");
  }
}

}  // namespace platform
