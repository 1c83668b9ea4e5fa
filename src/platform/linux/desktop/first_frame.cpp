/*
 * Waits for a frame in slices of at most 50 ms; after each slice without one it checks for an
 * ended stream, a call-off and the time limit, and then whether the late-frame callback is due.
 */
#include "platform/linux/desktop/first_frame.h"

#include <algorithm>
#include <string>

#include "platform/errors.h"
#include "platform/linux/desktop/event_descriptor.h"
#include "platform/linux/desktop/portal_request.h"
#include "platform/linux/desktop/screencast_session.h"

namespace platform {

namespace {

// How often the wait looks whether it was called off.
constexpr auto kLookEvery = std::chrono::milliseconds(50);

}  // namespace

void AwaitFirstFrame(const CastFrames& frames, std::chrono::steady_clock::time_point started,
                     std::chrono::milliseconds limit, int wake,
                     const std::function<void()>& firstFrameLate) {
  bool toldLate = false;
  for (;;) {
    const auto now = std::chrono::steady_clock::now();
    // Looked at first, so a frame that has arrived wins over an ended stream or a call-off. The
    // slice is cut at the limit: with 20 ms left it ends after 20, not 50.
    if (frames.NewerThan(0, std::min(started + limit, now + kLookEvery))) return;
    const std::string ended = frames.Ended();
    if (!ended.empty()) throw EOutOfResources(ended);
    if (ReadableNow(wake)) throw ECastCalledOff();
    if (std::chrono::steady_clock::now() >= started + limit) {
      throw EOutOfResources("The desktop's screen cast sent no picture within " +
                            DurationText(limit));
    }
    if (!toldLate && now >= started + kFirstFrameLate && firstFrameLate) {
      toldLate = true;
      firstFrameLate();
    }
  }
}

}  // namespace platform
