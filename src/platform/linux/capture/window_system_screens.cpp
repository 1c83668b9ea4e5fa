/*
 * Holds one process-wide set of callbacks, empty until set; setting replaces both, and readers get
 * a reference to it.
 */
#include "platform/linux/capture/window_system_screens.h"

namespace platform {

namespace {
WindowSystemScreens& Current() {
  static WindowSystemScreens screens;
  return screens;
}
}  // namespace

void SetWindowSystemScreens(WindowSystemScreens screens) { Current() = std::move(screens); }

const WindowSystemScreens& CurrentWindowSystemScreens() { return Current(); }

}  // namespace platform
