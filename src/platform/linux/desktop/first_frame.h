// A new cast's first frame, waited for. A desktop sends a cast's frames as
// the screen changes, most of them one more as the cast starts; where that
// one is late (a desktop that sends none, or a busy one), Kaplo changes its
// own window, and the change brings a frame.
#pragma once

#include <chrono>
#include <functional>

#include "platform/linux/desktop/cast_frames.h"

namespace platform {

// How long a new cast goes without a frame before Kaplo changes its window.
constexpr auto kFirstFrameLate = std::chrono::milliseconds(500);

// Waits until `frames` holds a frame, at most `limit` from `started`. Once
// kFirstFrameLate has passed without one, calls `firstFrameLate` (where
// given) once, from this thread. Raises EOutOfResources when the stream
// ended or no frame came in time, ECastCalledOff when `wake` (-1 for none)
// became readable.
void AwaitFirstFrame(const CastFrames& frames, std::chrono::steady_clock::time_point started,
                     std::chrono::milliseconds limit, int wake,
                     const std::function<void()>& firstFrameLate);

}  // namespace platform
