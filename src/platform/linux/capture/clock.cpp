// The local clock and sleeping, on POSIX.
#include <time.h>

#include <cerrno>

#include "platform/datetime.h"

namespace platform {

SYSTEMTIME GetLocalTime() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  struct tm local {};
  localtime_r(&now.tv_sec, &local);
  SYSTEMTIME t;
  // struct tm counts years from 1900 and months from 0.
  t.wYear = local.tm_year + 1900;
  t.wMonth = local.tm_mon + 1;
  t.wDay = local.tm_mday;
  t.wHour = local.tm_hour;
  t.wMinute = local.tm_min;
  t.wSecond = local.tm_sec;
  t.wMilliseconds = static_cast<int>(now.tv_nsec / 1000000);
  return t;
}

void Sleep(int milliseconds) {
  // 1500 ms becomes 1 s and 500,000,000 ns, as the nanosecond part must stay below one second.
  timespec left{milliseconds / 1000, (milliseconds % 1000) * 1000000L};
  // A signal ends nanosleep early with the remainder in `left`, so the next call sleeps only what
  // remains.
  while (nanosleep(&left, &left) == -1 && errno == EINTR) {
  }
}

}  // namespace platform
