#include "platform/errors.h"

namespace platform {

namespace {
thread_local std::string lastErrorText;
}

void SetLastErrorText(const std::string& text) { lastErrorText = text; }
std::string LastErrorText() { return lastErrorText; }

}  // namespace platform
