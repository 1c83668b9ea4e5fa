// What the application object does alike on every system: running a handler
// under the guard, and the standard report of what leaves it.
#include <exception>

#include "platform/application.h"

namespace platform {

void TApplication::Dispatch(const std::function<void()>& handler) {
  try {
    handler();
  } catch (const std::exception& error) {
    HandleException(error);
  } catch (...) {
    HandleException(Exception("Unknown error"));
  }
}

void TApplication::HandleException(const std::exception& error) {
  if (dynamic_cast<const EAbort*>(&error) != nullptr) return;
  ShowException(error);
}

std::string TApplication::ReportText(const std::string& message) {
  return platform::ReportText(message);
}

void TApplication::ShowException(const std::exception& error) {
  const std::string text = ReportText(error.what());
  const auto* ours = dynamic_cast<const Exception*>(&error);
  const std::string detail = ours != nullptr ? ours->Detail() : "";
  ++reporting_;
  try {
    if (sink_) {
      sink_(title_, text, detail);
    } else {
      ShowMessageBox(title_, text, detail);
    }
  } catch (...) {
  }
  --reporting_;
}

}  // namespace platform
