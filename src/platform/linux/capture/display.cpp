#include "platform/linux/capture/display.h"

#include <poll.h>

#include <cerrno>

#include "platform/errors.h"

namespace platform {

namespace {
// Never destroyed with the statics: when the program ends through exit()
// because the display went away, closing the connection would talk to a dead
// server. A normal end releases the display before that.
std::shared_ptr<Display>& Selected() {
  static auto* selected = new std::shared_ptr<Display>;
  return *selected;
}

std::function<void(const std::string&)>& NoticeSink() {
  static auto* sink = new std::function<void(const std::string&)>;
  return *sink;
}

}  // namespace

void SetNoticeSink(std::function<void(const std::string&)> sink) { NoticeSink() = std::move(sink); }

void TellUser(const std::string& notice) {
  ReportOnStderr("kaplo", notice);
  if (NoticeSink()) NoticeSink()(notice);
}

void SelectDisplay(std::shared_ptr<Display> display) { Selected() = std::move(display); }

Display& CurrentDisplay() {
  if (!Selected()) throw EOutOfResources("No display selected");
  return *Selected();
}

Display* SelectedDisplay() { return Selected().get(); }

bool BlockingWait::UntilReadable(int fd) {
  pollfd watched = {fd, POLLIN, 0};
  while (poll(&watched, 1, -1) < 0 && errno == EINTR) {
  }
  return true;
}

}  // namespace platform
