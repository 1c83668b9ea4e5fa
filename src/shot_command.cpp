#include "shot_command.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/app_id.h"
#include "platform/linux/desktop/display_choice.h"
#include "version.h"

using namespace platform;

namespace {

bool Set(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != '\0';
}

}  // namespace

std::shared_ptr<Display> DisplayForShots() {
  if (!Set("DISPLAY") && !Set("WAYLAND_DISPLAY")) {
    std::fprintf(stderr, "kaplo: no display: neither DISPLAY nor WAYLAND_DISPLAY is set\n");
    return nullptr;
  }
  std::shared_ptr<Display> display = SelectChosenDisplay();
  if (display != nullptr) SetAppId(KAPLO_APP_ID);
  return display;
}

bool Print(const std::string& text) {
  errno = 0;
  const bool printed = std::fputs(text.c_str(), stdout) >= 0 && std::fflush(stdout) == 0;
  if (printed) return true;
  std::fprintf(stderr, "kaplo: cannot write to standard output: %s\n",
               std::strerror(errno != 0 ? errno : EIO));
  return false;
}

void SayFailure(const Exception& failure) {
  std::fprintf(stderr, "kaplo: %s\n", ReportText(failure.Message()).c_str());
  if (!failure.Detail().empty()) std::fprintf(stderr, "%s\n", failure.Detail().c_str());
}
