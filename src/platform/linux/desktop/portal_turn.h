// Kaplo's own instances ask the desktop's Screenshot portal one at a time:
// the wlroots portal writes every caller's picture to the same file, which a
// second caller would read, or delete, in the middle of the first one's
// shot. The turn is a lock on a file of the user's runtime folder, held for
// as long as its holder lives.
#pragma once

#include <chrono>

#include "platform/linux/capture/owned_fd.h"

namespace platform {

class PortalTurn {
 public:
  // Waits for the turn until `deadline`, then raises EOutOfResources. Where
  // the lock cannot be had at all (no such file, a folder that locks
  // nothing), the turn is taken without it.
  explicit PortalTurn(std::chrono::steady_clock::time_point deadline);

 private:
  OwnedFd fd_;  // closed as the turn ends, and with it the lock
};

}  // namespace platform
