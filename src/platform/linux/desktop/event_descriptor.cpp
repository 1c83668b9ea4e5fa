/*
 * Wraps poll, write and read so that one thread can wake another: an eventfd's signal stays
 * readable until TakeEvents reads it.
 */
#include "platform/linux/desktop/event_descriptor.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

namespace platform {

bool ReadableNow(int fd) {
  if (fd < 0) return false;
  pollfd watched = {fd, POLLIN, 0};
  return poll(&watched, 1, 0) > 0 && (watched.revents & POLLIN) != 0;
}

void SignalEvent(int fd) {
  const uint64_t one = 1;
  while (write(fd, &one, sizeof one) < 0 && errno == EINTR) {
  }
}

void TakeEvents(int fd) {
  uint64_t count = 0;
  // Once empty, the non-blocking eventfd fails with EAGAIN, which ends the loop.
  while (read(fd, &count, sizeof count) > 0) {
  }
}

}  // namespace platform
