// The failure family of the platform: every failure the program reports is
// one of these, carrying the text the user sees.
#pragma once

#include <stdexcept>
#include <string>

namespace platform {

class Exception : public std::exception {
 public:
  explicit Exception(std::string message, std::string detail = "")
      : message_(std::move(message)), detail_(std::move(detail)) {}
  const std::string& Message() const { return message_; }
  // Where and why, in the system's words (a real path and the reason), shown
  // under the message; empty when there is nothing to add.
  const std::string& Detail() const { return detail_; }
  const char* what() const noexcept override { return message_.c_str(); }

 private:
  std::string message_;
  std::string detail_;
};

// Silent: dropped by the application's report without a word.
class EAbort : public Exception {
 public:
  EAbort() : Exception("Operation aborted") {}
};

class EFCreateError : public Exception {
 public:
  explicit EFCreateError(const std::string& fileName, const std::string& detail = "")
      : Exception("Cannot create file " + fileName, detail) {}
};

class EWriteError : public Exception {
 public:
  explicit EWriteError(const std::string& detail = "") : Exception("Stream write error", detail) {}
};

class EOutOfResources : public Exception {
 public:
  // The system's own description of what ran out, or the generic text.
  explicit EOutOfResources(const std::string& systemText = "")
      : Exception(systemText.empty() ? "Out of system resources" : systemText) {}
};

// The system's own text for memory or mappings that cannot be had, as
// Windows words ERROR_NOT_ENOUGH_MEMORY.
extern const char kNotEnoughMemoryText[];

class EInvalidOperation : public Exception {
 public:
  using Exception::Exception;
};

class EOutOfMemory : public Exception {
 public:
  explicit EOutOfMemory(const std::string& text = "Out of memory") : Exception(text) {}
};

class EJPEG : public Exception {
 public:
  explicit EJPEG(int messageCode) : Exception("JPEG error #" + std::to_string(messageCode)) {}
};

// The session offers no display Kaplo can use (none named, none reached, a
// way asked for that it lacks): said on stderr where Kaplo was started, and
// the program ends.
class ENoDisplay : public Exception {
 public:
  using Exception::Exception;
};

// A message as the exception report shows it: a "." added after a last
// character above it (so not after ".", "!" or ")").
std::string ReportText(const std::string& message);

// A report on stderr, where there is no window to show it in: "CAPTION:
// TEXT", and the detail, if any, on the line below.
void ReportOnStderr(const std::string& caption, const std::string& text,
                    const std::string& detail = "");

// Win32-style "last error": the graphics calls (gdi.h) return null or false
// on failure and leave the system's text here for the caller's exception.
void SetLastErrorText(const std::string& text);
std::string LastErrorText();

}  // namespace platform
