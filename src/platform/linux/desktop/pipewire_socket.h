// Whether PipeWire runs in the user's session, as its socket tells: a cast
// needs it, and a desktop asked for one while it is gone holds the request
// unanswered.
#pragma once

namespace platform {

enum class PipeWireState {
  kRunning,  // its socket takes a connection
  kGone,     // no socket, or one that nothing listens on (PipeWire ended or crashed)
  kUntold    // nothing to go by: no runtime folder, or a sandbox that need not show the socket
};

PipeWireState PipeWireNow();

}  // namespace platform
