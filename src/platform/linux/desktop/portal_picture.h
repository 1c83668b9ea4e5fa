// The picture the desktop's Screenshot portal gives, and where the primary
// screen lies in it: the picture covers every screen (their bounding box in
// the desktop's logical layout), rendered at a scale the desktop chooses.
#pragma once

#include <cstddef>
#include <vector>

#include "platform/linux/desktop/picture.h"
#include "platform/linux/capture/window_system_screens.h"

namespace platform {

// The primary screen's part of a picture of every screen, at the screen's
// physical size: cut where the layout puts it, scaled by the ratio of the
// picture's size to the layout's, and brought to the screen's own pixels with
// a smooth filter where the desktop rendered it at another scale.
Picture PrimaryScreenOf(const Picture& picture, const std::vector<LaidOutScreen>& screens,
                        size_t primary);

}  // namespace platform
