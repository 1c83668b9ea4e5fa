// What the window system running in this process, if one does, says of the
// screens. The capture side asks it where the compositor cannot tell (the
// primary screen's name, the layout on an X server that is only XWayland);
// the window side answers once it runs. A shot without a window runs without it.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace platform {

// A screen as the desktop lays it out: its place and size in the logical
// layout, and its size in physical pixels as the user sees it.
struct LaidOutScreen {
  int x = 0, y = 0, width = 0, height = 0;  // logical
  int physicalWidth = 0, physicalHeight = 0;
};

struct WindowSystemScreens {
  // The name of the primary screen, as the compositor names outputs.
  std::function<std::string()> primaryName;
  // Every screen, with the primary's index in *primary; empty when none.
  std::function<std::vector<LaidOutScreen>(size_t* primary)> layout;
};

void SetWindowSystemScreens(WindowSystemScreens screens);
const WindowSystemScreens& CurrentWindowSystemScreens();

}  // namespace platform
