/*
 * Holds a per-user advisory file lock, retried until a deadline, so that holders in separate
 * processes follow one another.
 */
#include "platform/linux/desktop/portal_turn.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "platform/errors.h"
#include "platform/linux/capture/session_environment.h"

namespace platform {

PortalTurn::PortalTurn(std::chrono::steady_clock::time_point deadline) {
  const std::string runtime = EnvironmentText("XDG_RUNTIME_DIR");
  const std::string folder = !runtime.empty() ? runtime : "/tmp";
  const std::string path =
      folder + "/kaplo-portal-" + std::to_string(static_cast<long>(getuid())) + ".lock";
  // O_CLOEXEC keeps a program started meanwhile from inheriting the descriptor and with it the
  // lock; O_NOFOLLOW refuses a symbolic link as the file.
  fd_.reset(open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
  if (!fd_.valid()) return;  // without the lock the shot is still taken, unordered
  while (flock(fd_.get(), LOCK_EX | LOCK_NB) != 0) {
    if (errno == EINTR) continue;
    if (errno != EWOULDBLOCK) return;  // a folder that locks nothing: go on without
    if (std::chrono::steady_clock::now() >= deadline) {
      throw EOutOfResources(
          "Another Kaplo is waiting for the desktop's Screenshot portal, which did not answer it");
    }
    // Short sleeps between non-blocking tries, because a blocking flock would not heed the
    // deadline.
    usleep(10000);
  }
}

}  // namespace platform
