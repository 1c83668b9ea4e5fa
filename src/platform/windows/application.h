// The application object on Windows: start-up, title, the main form, the
// message loop with the dialog keys, and the standard report of a failure
// as the system's message box.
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

  // Registers the window classes and the common controls.
  void Initialize();
  // The command line's window system options; Windows has none to take.
  void SetWindowSystemArguments(std::vector<std::string> arguments) {
    windowSystemArguments_ = std::move(arguments);
  }
  void SetTitle(const std::string& title) { title_ = title; }
  const std::string& Title() const { return title_; }
  // The version is the executable's version resource; nothing to set.
  void SetVersion(const std::string&) {}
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
  void DestroyForms();
  void Finalize();
  // Runs one event handler; what it throws is reported, never passed on.
  void Dispatch(const std::function<void()>& handler);
  void HandleException(const std::exception& error);
  // The standard report: a modal stop box with the message and, under it,
  // the detail line, titled with the title.
  void ShowException(const std::exception& error);
  bool Reporting() const { return reporting_ > 0; }
  static std::string ReportText(const std::string& message);
  using ReportSink = std::function<void(const std::string& caption, const std::string& text,
                                        const std::string& detail)>;
  void SetReportSink(ReportSink sink) { sink_ = std::move(sink); }

 private:
  void Adopt(std::unique_ptr<TForm> form);
  void ShowMessageBox(const std::string& caption, const std::string& text,
                      const std::string& detail);

  std::string title_;
  std::vector<std::string> windowSystemArguments_;
  std::vector<std::unique_ptr<TForm>> forms_;
  TForm* mainForm_ = nullptr;
  ReportSink sink_;
  int reporting_ = 0;
};

extern TApplication* Application;

}  // namespace platform
