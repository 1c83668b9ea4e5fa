// Holding the screen for a series: the display's news (a stream the desktop
// ended) is watched on Qt's event loop, and handed to the series as an
// event handler of its own.
#include <QSocketNotifier>
#include <memory>
#include <vector>

#include "platform/application.h"
#include "platform/linux/display.h"
#include "platform/screen_connection.h"

namespace platform {

namespace {

std::vector<std::unique_ptr<QSocketNotifier>> watchers;
std::function<void(const std::string&)> onLost;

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
  display->BeginSeries();
  onLost = std::move(lost);
  for (const int descriptor : display->NewsDescriptors()) {
    auto watcher = std::make_unique<QSocketNotifier>(descriptor, QSocketNotifier::Read);
    QObject::connect(watcher.get(), &QSocketNotifier::activated, [] { ReadNews(); });
    watchers.push_back(std::move(watcher));
  }
}

void ReleaseScreenAfterSeries() {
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
  if (Display* display = SelectedDisplay()) display->WindowLeftScreen();
}

}  // namespace platform
