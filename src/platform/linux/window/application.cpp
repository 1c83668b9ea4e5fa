#include "platform/application.h"

#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QMetaObject>
#include <QScreen>
#include <algorithm>
#include <cstdlib>

#include "platform/app_id.h"
#include "platform/errors.h"
#include "platform/form.h"
#include "platform/linux/capture/display.h"
#include "platform/linux/capture/window_system_screens.h"
#include "platform/linux/window/wayland_frames.h"
#include "platform/linux/window/window_system.h"

namespace platform {

namespace {
std::unique_ptr<QApplication> qtApplication;
TApplication theApplication;
// Qt keeps a reference to these for the life of the application. The
// program takes no command line; Qt sees only what the window system needs.
int qtArgc = 0;
std::vector<std::string> qtArguments;
std::vector<char*> qtArgv;

void BuildQtArguments(const std::vector<std::string>& platformArguments) {
  qtArguments = {"kaplo"};
  qtArguments.insert(qtArguments.end(), platformArguments.begin(), platformArguments.end());
  qtArgv.clear();
  for (std::string& argument : qtArguments) qtArgv.push_back(argument.data());
  qtArgv.push_back(nullptr);
  qtArgc = static_cast<int>(qtArguments.size());
}

// Qt's X and Wayland plugins end the program with exit() when the display
// goes away. The forms must then go while Qt still stands, not later among
// the statics, after Qt's own are gone.
void DestroyFormsAtExit() { Application->DestroyForms(); }

// Qt names its screens as the compositor names outputs.
std::string QtPrimaryScreenName() {
  const QScreen* primary = QGuiApplication::primaryScreen();
  return primary != nullptr ? primary->name().toStdString() : "";
}

// The screens as Qt lays them out, with their physical sizes.
std::vector<LaidOutScreen> QtScreenLayout(size_t* primary) {
  std::vector<LaidOutScreen> screens;
  for (const QScreen* screen : QGuiApplication::screens()) {
    const QRect geometry = screen->geometry();
    if (geometry.isEmpty()) continue;  // the stand-in Qt keeps while there is none
    if (screen == QGuiApplication::primaryScreen()) *primary = screens.size();
    const qreal scale = screen->devicePixelRatio();
    screens.push_back({geometry.x(), geometry.y(), geometry.width(), geometry.height(),
                       qRound(geometry.width() * scale), qRound(geometry.height() * scale)});
  }
  return screens;
}

// Whether the window system has only its stand-in for a screen, which has no size.
bool NoScreen() {
  for (const QScreen* screen : QGuiApplication::screens()) {
    if (!screen->geometry().isEmpty()) return false;
  }
  return true;
}
}  // namespace

TApplication* Application = &theApplication;

TApplication::TApplication() = default;

// Qt must be gone before the program's statics are: Finalize() does it.
TApplication::~TApplication() { (void)qtApplication.release(); }

void TApplication::Finalize() {
  DestroyForms();
  SelectDisplay(nullptr);
  SetNoticeSink(nullptr);
  // Qt 6.4's Wayland plugin, when destroyed, can wait forever for its event
  // thread (seen in one close of five right after a shot): there Qt is left
  // standing, as the process ends next anyway.
  if (QGuiApplication::platformName() == QLatin1String("wayland")) {
    (void)qtApplication.release();
    return;
  }
  qtApplication.reset();
}

void LoadLibrariesFromSystemOnly() {}

namespace {

// A notice of the display's, shown in the standard report once the handler
// at work has ended: a series goes on while the report is open.
void ShowNoticeLater(const std::string& notice) {
  QMetaObject::invokeMethod(
      qApp, [notice] { Application->ShowException(EOutOfResources(notice)); },
      Qt::QueuedConnection);
}

}  // namespace

void TApplication::Initialize() {
  if (QApplication::instance() == nullptr) {
    std::vector<std::string> platformArguments;
    // A platform named by the user (or a test's offscreen one) is taken as it is.
    const bool platformNamed =
        std::find(windowSystemArguments_.begin(), windowSystemArguments_.end(), "-platform") !=
        windowSystemArguments_.end();
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && !platformNamed) {
      const WindowSystem windowSystem = ChooseWindowSystem();
      // Qt tries X next should its Wayland plugin be missing.
      qputenv("QT_QPA_PLATFORM",
              windowSystem.platform == "wayland" ? "wayland;xcb" : windowSystem.platform.c_str());
      platformArguments = windowSystem.arguments;
    }
    // On X the window's WM_CLASS names the application as the desktop knows it.
    const std::string& appId = AppId();
    if (!appId.empty()) platformArguments.insert(platformArguments.end(), {"-name", appId});
    platformArguments.insert(platformArguments.end(), windowSystemArguments_.begin(),
                             windowSystemArguments_.end());
    BuildQtArguments(platformArguments);
    qtApplication = std::make_unique<QApplication>(qtArgc, qtArgv.data());
    // The Wayland app_id, and the desktop entry the desktop shows for the window.
    if (!appId.empty()) QGuiApplication::setDesktopFileName(QString::fromStdString(appId));
    SetWindowSystemScreens({QtPrimaryScreenName, QtScreenLayout});
    SetNoticeSink(ShowNoticeLater);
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
  static const bool atExitSet = std::atexit(DestroyFormsAtExit) == 0;
  (void)atExitSet;
  QApplication::exec();
}

void TApplication::Terminate() { QApplication::quit(); }

void TApplication::DestroyForms() {
  while (!forms_.empty()) forms_.pop_back();
  mainForm_ = nullptr;
}

void TApplication::ShowMessageBox(const std::string& caption, const std::string& text,
                                  const std::string& detail) {
  if (QApplication::instance() == nullptr) {
    ReportOnStderr(caption, text, detail);
    return;
  }
  if (NoScreen()) {
    // Nowhere to be seen (every output of the desktop is gone): the report is
    // said on stderr at once, and shown once a screen is back.
    ReportOnStderr(caption, text, detail);
    while (NoScreen()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
  }
  QWidget* owner = mainForm_ != nullptr && mainForm_->Visible() ? mainForm_->Native() : nullptr;
  QMessageBox box(QMessageBox::Critical, QString::fromStdString(caption),
                  QString::fromStdString(text), QMessageBox::Ok, owner);
  box.setTextFormat(Qt::PlainText);
  // The message stays the text as designed; the detail says where and why,
  // what to do, and how far a series got: each of its lines a paragraph of
  // its own, in a box wide enough that a path and a sentence do not fold
  // into one another.
  if (!detail.empty()) {
    box.setInformativeText(QString::fromStdString(detail).replace('\n', QStringLiteral("\n\n")));
    // A path is shown as it is, never read as markup.
    if (auto* label = box.findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel"))) {
      label->setTextFormat(Qt::PlainText);
      label->setMinimumWidth(label->fontMetrics().averageCharWidth() * 60);
    }
  }
  box.setWindowModality(Qt::ApplicationModal);
  ShowTopLevel(&box);
  box.exec();
}

}  // namespace platform
