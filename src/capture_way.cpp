// Prints how Kaplo would take shots in this session (x11, screencopy,
// portal, screencast or screencast-or-portal), by the same choice the
// program makes; for scripts.
#include <cstdio>

#include "platform/errors.h"
#include "platform/linux/desktop/display_choice.h"

int main() {
  try {
    const platform::DisplayChoice choice = platform::ChooseDisplay();
    std::printf("%s\n", platform::CaptureWayName(choice.way));
    return 0;
  } catch (const platform::ENoDisplay& none) {
    platform::ReportOnStderr("kaplo", none.Message(), none.Detail());
    return 1;
  }
}
