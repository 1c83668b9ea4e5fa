// Bringing a picture to another size smoothly.
#pragma once

#include "platform/linux/desktop/picture.h"

namespace platform {

// A smooth resampling (a tent filter as wide as a source pixel or as the
// destination pixel's footprint, whichever is wider).
Picture Resampled(const Picture& from, int width, int height);

}  // namespace platform
