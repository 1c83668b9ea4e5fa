// The system's own half of this part of the platform, chosen by the system
// the program is built for.
#pragma once

#if defined(_WIN32)
#include "platform/windows/form.h"
#else
#include "platform/linux/form.h"
#endif
