// The system's own half of this part of the platform, chosen by the system
// the program is built for.
#pragma once

#if defined(_WIN32)
#include "platform/windows/controls.h"
#else
#include "platform/linux/controls.h"
#endif
