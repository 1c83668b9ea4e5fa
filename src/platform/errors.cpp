/*
 * Holds a text for the last failure and turns messages into what the user reads, in a report or on
 * stderr. Each thread has its own last text, so it must be read on the thread that set it.
 */
#include "platform/errors.h"

#include <cstdio>

namespace platform {

const char kNotEnoughMemoryText[] =
    "Not enough memory resources are available to process this command";

namespace {
thread_local std::string lastErrorText;
}

void SetLastErrorText(const std::string& text) { lastErrorText = text; }
std::string LastErrorText() { return lastErrorText; }

std::string ReportText(const std::string& message) {
  // The cast makes bytes from 0x80 up, as in UTF-8 letters, compare above '.' even where char is
  // signed. An empty message stays empty.
  if (!message.empty() && static_cast<unsigned char>(message.back()) > '.') return message + ".";
  return message;
}

void ReportOnStderr(const std::string& caption, const std::string& text,
                    const std::string& detail) {
  std::fprintf(stderr, "%s: %s\n", caption.c_str(), text.c_str());
  if (!detail.empty()) std::fprintf(stderr, "%s\n", detail.c_str());
  std::fflush(stderr);
}

}  // namespace platform
