// The local clock and sleeping, on Windows.
#include "platform/datetime.h"
#include "platform/windows/win32.h"

namespace platform {

// Inside this namespace the plain names mean the platform's own struct and function, so the
// system's are reached with a leading ::.
SYSTEMTIME GetLocalTime() {
  ::SYSTEMTIME now;
  ::GetLocalTime(&now);
  SYSTEMTIME t;
  t.wYear = now.wYear;
  t.wMonth = now.wMonth;
  t.wDay = now.wDay;
  t.wHour = now.wHour;
  t.wMinute = now.wMinute;
  t.wSecond = now.wSecond;
  t.wMilliseconds = now.wMilliseconds;
  return t;
}

// The cast makes the count unsigned, so it must not be negative: -1 would become INFINITE.
void Sleep(int milliseconds) { ::Sleep(static_cast<DWORD>(milliseconds)); }

}  // namespace platform
