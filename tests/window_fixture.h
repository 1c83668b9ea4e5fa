// A fresh Kaplo window on Qt's offscreen platform, over an in-memory screen,
// with reports recorded instead of shown.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "Unit1.h"
#include "platform/application.h"
#include "platform/linux/capture/display_virtual.h"
#include "support.h"

struct Report {
  std::string caption;
  std::string text;
  std::string detail;
  bool windowVisible;  // whether the window was on the screen when the report came
};

// An in-memory screen that notes whether Kaplo's window was visible at each copy.
class WatchedDisplay : public platform::VirtualDisplay {
 public:
  WatchedDisplay() : VirtualDisplay(32, 16, platform::PixelFormat{}) {}
  void Grab(int x, int y, int w, int h, uint8_t* dst, int stride) override {
    windowVisibleAtGrab.push_back(Form1 != nullptr && Form1->Visible());
    grabTimes.push_back(std::chrono::steady_clock::now());
    VirtualDisplay::Grab(x, y, w, h, dst, stride);
  }
  std::vector<bool> windowVisibleAtGrab;
  std::vector<std::chrono::steady_clock::time_point> grabTimes;
};

// When a window was hidden, each time.
class HideWatcher : public QObject {
 public:
  explicit HideWatcher(QWidget* window) { window->installEventFilter(this); }
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Hide) hidden.push_back(std::chrono::steady_clock::now());
    return false;
  }
  std::vector<std::chrono::steady_clock::time_point> hidden;
};

class WindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    display = std::make_shared<WatchedDisplay>();
    platform::SelectDisplay(display);
    platform::Application->SetTitle("Kaplo");
    platform::Application->SetReportSink(
        [this](const std::string& caption, const std::string& text, const std::string& detail) {
          reports.push_back(Report{caption, text, detail, form != nullptr && form->Visible()});
        });
    form = std::make_unique<TForm1>();
    Form1 = form.get();
    form->Show();
    form->Native()->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(form->Native()));
  }

  void TearDown() override {
    Form1 = nullptr;
    form.reset();
    platform::Application->SetReportSink(nullptr);
    platform::SelectDisplay(nullptr);
  }

  platform::TControl* Control(const std::string& name) const {
    for (platform::TControl* control : form->Controls()) {
      if (control->Name() == name) return control;
    }
    ADD_FAILURE() << "no control " << name;
    return nullptr;
  }

  std::string FocusName() const {
    platform::TControl* focused = form->ActiveControl();
    return focused != nullptr ? focused->Name() : "(none)";
  }

  void Focus(const std::string& name) {
    Control(name)->SetFocus();
    QCoreApplication::processEvents();
    ASSERT_EQ(FocusName(), name);
  }

  // A key as the user types it, to whatever has the focus.
  void Key(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QWidget* target = QApplication::focusWidget();
    QTest::keyClick(target != nullptr ? target : form->Native(), key, modifiers);
    QCoreApplication::processEvents();
  }

  testing_support::TempDriveC drive;
  std::shared_ptr<WatchedDisplay> display;
  std::unique_ptr<TForm1> form;
  std::vector<Report> reports;
};
