// Holding the screen for a series: while the desktop takes its time (its
// dialog waits on the user) the window's events go on, so that it repaints
// and answers the compositor, and Stop, Esc or closing it calls the asking
// off. The display's news (a stream the desktop ended) is then watched on
// Qt's event loop, and handed to the series as an event handler of its own.
#include <QApplication>
#include <QEventLoop>
#include <QSocketNotifier>
#include <QWidget>
#include <memory>
#include <vector>

#include "platform/application.h"
#include "platform/linux/capture/display.h"
#include "platform/linux/desktop/event_descriptor.h"
#include "platform/linux/window/wayland_veil.h"
#include "platform/screen_connection.h"

namespace platform {

namespace {

std::vector<std::unique_ptr<QSocketNotifier>> watchers;
std::function<void(const std::string&)> onLost;

// The window's events run while the display waits on a descriptor.
class WindowWait : public SeriesWait {
 public:
  bool UntilReadable(int fd) override {
    if (calledOff_) return false;
    QEventLoop loop;
    QSocketNotifier ready(fd, QSocketNotifier::Read);
    QObject::connect(&ready, &QSocketNotifier::activated, &loop, &QEventLoop::quit);
    loop_ = &loop;
    loop.exec();
    loop_ = nullptr;
    // The loop also ends when the application quits (the window closed).
    return !calledOff_ && ReadableNow(fd);
  }
  void ChangeWindow() override {
    for (QWidget* window : QApplication::topLevelWidgets()) {
      if (window->isVisible()) window->update();
    }
  }
  void CallOff() {
    calledOff_ = true;
    if (loop_ != nullptr) loop_->quit();
  }

 private:
  bool calledOff_ = false;
  QEventLoop* loop_ = nullptr;
};

WindowWait* waiting = nullptr;  // the wait of a series being begun

void ReadNews() {
  Display* display = SelectedDisplay();
  if (display == nullptr) return;
  const std::string why = display->TakeNews();
  if (why.empty() || !onLost) return;
  const auto lost = onLost;
  Application->Dispatch([&] { lost(why); });
}

}  // namespace

void HoldScreenForSeries(std::function<void(const std::string&)> lost) {
  ReleaseScreenAfterSeries();
  Display* display = SelectedDisplay();
  if (display == nullptr) return;
  WindowWait wait;
  waiting = &wait;
  try {
    display->BeginSeries(wait);
  } catch (...) {
    waiting = nullptr;
    throw;
  }
  waiting = nullptr;
  onLost = std::move(lost);
  for (const int descriptor : display->NewsDescriptors()) {
    auto watcher = std::make_unique<QSocketNotifier>(descriptor, QSocketNotifier::Read);
    QObject::connect(watcher.get(), &QSocketNotifier::activated, [] { ReadNews(); });
    watchers.push_back(std::move(watcher));
  }
}

void ReleaseScreenAfterSeries() {
  if (waiting != nullptr) waiting->CallOff();
  // A notifier must not be deleted inside its own signal: later, by Qt.
  for (auto& watcher : watchers) {
    watcher->setEnabled(false);
    watcher.release()->deleteLater();
  }
  watchers.clear();
  onLost = nullptr;
  if (Display* display = SelectedDisplay()) display->EndSeries();
}

void WindowLeftScreen() {
  Display* display = SelectedDisplay();
  if (display == nullptr) return;
  // A veiled window: the desktop said when it first showed a frame without it.
  if (const int64_t since = WaylandVeil::StandingShownWithoutSince(); since != 0) {
    display->WindowLeftScreenAt(since);
  } else {
    display->WindowLeftScreen();
  }
}

}  // namespace platform
