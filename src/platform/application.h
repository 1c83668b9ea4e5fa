// The application object: start-up, title, the main form, the message loop,
// and the standard report of a failure.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/errors.h"

namespace platform {

class TForm;

class TApplication {
 public:
  TApplication();
  ~TApplication();

  // Starts the window system (Qt on Linux, the common controls on Windows),
  // unless it already runs. Raises ENoDisplay where the session has no
  // display the window can be shown on, for the program's entry to say.
  void Initialize();
  // The window system's own options from the command line (Qt's -platform
  // ...; Windows has none); before Initialize, which also names the window by
  // the program's AppId().
  void SetWindowSystemArguments(std::vector<std::string> arguments) {
    windowSystemArguments_ = std::move(arguments);
  }
  void SetTitle(const std::string& title) { title_ = title; }
  const std::string& Title() const { return title_; }
  // The product version the window system shows for the program (on
  // Windows the executable's version resource says it).
  void SetVersion(const std::string& version);

  // Creates a form owned by the application; the first one becomes the main form.
  template <class Form>
  void CreateForm(Form** reference) {
    auto form = std::make_unique<Form>();
    *reference = form.get();
    Adopt(std::move(form));
  }
  TForm* MainForm() const { return mainForm_; }

  // Shows the main form and dispatches messages until it is closed.
  void Run();
  // Ends the message loop (the main form was closed).
  void Terminate();
  // Destroys the forms, their controls and timers.
  void DestroyForms();
  // The forms, then the window system; the last thing the program does.
  void Finalize();

  // Runs one event handler; what it throws is reported, never passed on.
  void Dispatch(const std::function<void()>& handler);
  // The filter for what leaves a handler: EAbort is dropped, the rest reported.
  void HandleException(const std::exception& error);
  // The standard report: a modal stop box with the message and, under it,
  // the detail line, titled with the title. The box's loop goes on running
  // handlers (a series' ticks); what fails meanwhile opens no second box:
  // once the box is closed, one more report gives the number of those
  // failures and the last one's message.
  void ShowException(const std::exception& error);

  // Where reports go; by default a message box. Tests record them instead.
  // `detail` is the exception's detail line (where and why), often empty.
  using ReportSink = std::function<void(const std::string& caption, const std::string& text,
                                        const std::string& detail)>;
  void SetReportSink(ReportSink sink) { sink_ = std::move(sink); }

 private:
  void Adopt(std::unique_ptr<TForm> form);
  void ShowReport(const std::string& text, const std::string& detail);
  void ShowMessageBox(const std::string& caption, const std::string& text,
                      const std::string& detail);

  // The failures that came while a report was open.
  struct HeldReports {
    int count = 0;
    std::string text;
    std::string detail;
  };

  std::string title_;
  std::vector<std::string> windowSystemArguments_;
  std::vector<std::unique_ptr<TForm>> forms_;
  TForm* mainForm_ = nullptr;
  ReportSink sink_;
  int reporting_ = 0;
  HeldReports held_;
};

extern TApplication* Application;

// The program's first act. On Windows the process loads DLLs from the
// system's folder only, so that a file beside the program (in a download
// folder) never runs in its place; Linux's loader needs nothing of this.
void LoadLibrariesFromSystemOnly();

}  // namespace platform
