// Prints how Kaplo would take shots in this session (x11, screencopy,
// portal, screencast or screencast-or-portal), by the same choice the
// program makes; for scripts.
#include <cstdio>

#include "platform/linux/desktop/display_choice.h"

int main() {
  const platform::DisplayChoice choice = platform::ChooseDisplay();
  if (choice.display == nullptr) {
    std::fprintf(stderr, "kaplo: %s\n", choice.problem.c_str());
    return 1;
  }
  std::printf("%s\n", platform::CaptureWayName(choice.way));
  return 0;
}
