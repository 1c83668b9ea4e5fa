/*
 * Gives command-line shots their display, their output on stdout and their failure reports on
 * stderr.
 */
#include "shot_command.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/app_id.h"
#include "platform/linux/capture/session_environment.h"
#include "platform/linux/desktop/display_choice.h"
#include "version.h"

using namespace platform;

std::shared_ptr<Display> DisplayForShots() {
  // One of the two variables is enough to go on.
  if (EnvironmentText("DISPLAY").empty() && EnvironmentText("WAYLAND_DISPLAY").empty()) {
    const ENoDisplay none = NoDisplay();
    ReportOnStderr("kaplo", none.Message(), none.Detail());
    return nullptr;
  }
  std::shared_ptr<Display> display = SelectChosenDisplay();
  if (display != nullptr) SetAppId(KAPLO_APP_ID);
  return display;
}

bool Print(const std::string& text) {
  // Cleared so that an older error is not reported as this one; EIO stands in when the failure
  // sets none.
  errno = 0;
  // fputs may only fill the buffer; the flush makes a full device show up here.
  const bool printed = std::fputs(text.c_str(), stdout) >= 0 && std::fflush(stdout) == 0;
  if (printed) return true;
  ReportOnStderr("kaplo", std::string("cannot write to standard output: ") +
                              std::strerror(errno != 0 ? errno : EIO));
  return false;
}

void SayFailure(const Exception& failure) {
  ReportOnStderr("kaplo", ReportText(failure.Message()), failure.Detail());
}
