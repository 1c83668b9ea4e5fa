/*
 * Lists the screens as the Wayland compositor places them where WAYLAND_DISPLAY is set, else as
 * the window system does, and raises where the latter knows none.
 */
#include "platform/linux/desktop/desktop_layout.h"

#include "platform/errors.h"
#include "platform/linux/capture/session_environment.h"
#include "platform/linux/desktop/wayland_connection.h"

namespace platform {

std::vector<LaidOutScreen> DesktopLayout(size_t* primary) {
  if (!EnvironmentText("WAYLAND_DISPLAY").empty()) {
    WaylandConnection connection;
    const WaylandOutput& first = connection.Primary();
    std::vector<LaidOutScreen> screens;
    bool placed = true;
    for (const auto& output : connection.Outputs()) {
      // Taken before the push, so the size is the index this screen is about to get.
      if (output.get() == &first) *primary = screens.size();
      placed = placed && output->placed;
      screens.push_back({output->x, output->y, output->logicalWidth, output->logicalHeight,
                         output->SeenWidth(), output->SeenHeight()});
    }
    // One output without a place spoils the whole list: the window system's is taken instead, and
    // sets `primary` anew.
    if (placed) return screens;
  }
  const WindowSystemScreens& windowSystem = CurrentWindowSystemScreens();
  std::vector<LaidOutScreen> screens;
  if (windowSystem.layout) screens = windowSystem.layout(primary);
  if (screens.empty()) throw EOutOfResources("No screen is known to the window system");
  return screens;
}

}  // namespace platform
