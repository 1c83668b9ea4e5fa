#include "platform/timer.h"

#include <QTimer>

#include "platform/application.h"
#include "platform/errors.h"

namespace platform {

TTimer::TTimer() : timer_(std::make_unique<QTimer>()) {
  // Precise: a tick every 1000 ms, not whenever the system finds it
  // convenient. A repeating Qt timer that falls behind fires once and then
  // keeps its period from that moment, so ticks never pile up.
  timer_->setTimerType(Qt::PreciseTimer);
  // While a report is open its modal loop goes on dispatching; a tick then
  // is dropped, so that one failure gives one report, not one a second.
  QObject::connect(timer_.get(), &QTimer::timeout, [this] {
    if (OnTimer && !Application->Reporting()) Application->Dispatch([this] { OnTimer(this); });
  });
}

TTimer::~TTimer() { timer_->stop(); }

void TTimer::SetInterval(int milliseconds) {
  interval_ = milliseconds;
  if (enabled_) Restart();
}

void TTimer::SetEnabled(bool enabled) {
  if (!enabled) {
    enabled_ = false;
    timer_->stop();
    return;
  }
  enabled_ = true;
  Restart();
}

void TTimer::Restart() {
  timer_->stop();
  if (interval_ <= 0) return;
  timer_->start(interval_);
  // Qt hands out timer ids from 1; 0 is its answer when it has none to give.
  if (timer_->timerId() <= 0) {
    timer_->stop();
    enabled_ = false;
    throw EOutOfResources("Not enough timers available");
  }
}

}  // namespace platform
