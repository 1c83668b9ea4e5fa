// Descriptors one thread signals and another waits on (an eventfd made
// non-blocking), and whether a descriptor has something to read now.
#pragma once

namespace platform {

// Whether `fd` is readable now, without waiting; false for -1.
bool ReadableNow(int fd);
// Adds one to the eventfd `fd`, waking whoever waits on it.
void SignalEvent(int fd);
// Reads the non-blocking eventfd `fd` empty: its signals so far are taken.
void TakeEvents(int fd);

}  // namespace platform
