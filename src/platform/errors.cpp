#include "platform/errors.h"

namespace platform {

const char kNotEnoughMemoryText[] =
    "Not enough memory resources are available to process this command";

namespace {
thread_local std::string lastErrorText;
}

void SetLastErrorText(const std::string& text) { lastErrorText = text; }
std::string LastErrorText() { return lastErrorText; }

std::string ReportText(const std::string& message) {
  if (!message.empty() && static_cast<unsigned char>(message.back()) > '.') return message + ".";
  return message;
}

}  // namespace platform
