// How the desktop lays out its screens, for cutting the primary one out of
// a picture of them all: from the compositor where Kaplo reaches it, else
// from the window system.
#pragma once

#include <cstddef>
#include <vector>

#include "platform/linux/capture/window_system_screens.h"

namespace platform {

// The screens and which is the primary, from the compositor where Kaplo
// reaches it (xdg-output tells every output's logical place, whatever its
// scale), else from the window system. Raises EOutOfResources where no
// screen is known.
std::vector<LaidOutScreen> DesktopLayout(size_t* primary);

}  // namespace platform
