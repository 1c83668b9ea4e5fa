#include "platform/application.h"

#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <cstdio>

#include "platform/form.h"

namespace platform {

namespace {
std::unique_ptr<QApplication> qtApplication;
TApplication theApplication;
// Qt keeps a reference to these for the life of the application. The
// program takes no command line, so Qt sees none either.
int qtArgc = 1;
char qtProgramName[] = "kaplo";
char* qtArgv[] = {qtProgramName, nullptr};
}  // namespace

TApplication* Application = &theApplication;

TApplication::TApplication() = default;

// Qt must be gone before the program's statics are: Finalize() does it.
TApplication::~TApplication() { (void)qtApplication.release(); }

void TApplication::Finalize() {
  DestroyForms();
  qtApplication.reset();
}

void TApplication::Initialize() {
  if (QApplication::instance() == nullptr) {
    qtApplication = std::make_unique<QApplication>(qtArgc, qtArgv);
  }
  // The loop ends when the main form closes, not when the last window does
  // (the main form is hidden round a shot while a report may be open).
  QApplication::setQuitOnLastWindowClosed(false);
}

void TApplication::SetVersion(const std::string& version) {
  QCoreApplication::setApplicationVersion(QString::fromStdString(version));
}

void TApplication::Adopt(std::unique_ptr<TForm> form) {
  if (mainForm_ == nullptr) mainForm_ = form.get();
  forms_.push_back(std::move(form));
}

void TApplication::Run() {
  if (mainForm_ == nullptr) return;
  QApplication::setApplicationName(QString::fromStdString(title_));
  mainForm_->Show();
  QApplication::exec();
}

void TApplication::Terminate() { QApplication::quit(); }

void TApplication::DestroyForms() {
  while (!forms_.empty()) forms_.pop_back();
  mainForm_ = nullptr;
}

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
  if (!message.empty() && static_cast<unsigned char>(message.back()) > '.') return message + ".";
  return message;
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

void TApplication::ShowMessageBox(const std::string& caption, const std::string& text,
                                  const std::string& detail) {
  if (QApplication::instance() == nullptr) {
    std::fprintf(stderr, "%s: %s\n", caption.c_str(), text.c_str());
    if (!detail.empty()) std::fprintf(stderr, "%s\n", detail.c_str());
    return;
  }
  QWidget* owner = mainForm_ != nullptr && mainForm_->Visible() ? mainForm_->Window() : nullptr;
  QMessageBox box(QMessageBox::Critical, QString::fromStdString(caption),
                  QString::fromStdString(text), QMessageBox::Ok, owner);
  box.setTextFormat(Qt::PlainText);
  // The message stays the text as designed; the detail line says where and why.
  if (!detail.empty()) {
    box.setInformativeText(QString::fromStdString(detail));
    // A path is shown as it is, never read as markup.
    if (auto* label = box.findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel")))
      label->setTextFormat(Qt::PlainText);
  }
  box.setWindowModality(Qt::ApplicationModal);
  box.exec();
}

}  // namespace platform
