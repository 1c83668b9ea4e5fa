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

void TApplication::ShowException(const std::exception& error) {
  const std::string text = ReportText(error.what());
  const auto* ours = dynamic_cast<const Exception*>(&error);
  const std::string detail = ours != nullptr ? ours->Detail() : "";
  if (reporting_ > 0) {
    // A report is open (its loop goes on running the series): no box on top
    // of it; the user hears of this one once it is closed.
    ++held_.count;
    held_.text = text;
    held_.detail = detail;
    return;
  }
  ShowReport(text, detail);
  while (held_.count > 0) {
    const HeldReports held = std::move(held_);
    held_ = HeldReports{};
    const std::string count =
        held.count == 1 ? "1 more failure" : std::to_string(held.count) + " more failures";
    const std::string summary = "While the report before this one was open, " + count +
                                " came; this is the last of them.";
    ShowReport(held.text, held.detail.empty() ? summary : held.detail + "\n\n" + summary);
  }
}

void TApplication::ShowReport(const std::string& text, const std::string& detail) {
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
