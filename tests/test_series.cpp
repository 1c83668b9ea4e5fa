// The timed series, tick by tick: the timer's handler is called directly.
#include <sys/eventfd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <set>
#include <thread>

#include "platform/errors.h"
#include "platform/linux/capture/owned_fd.h"
#include "window_fixture.h"

namespace {

class Series : public WindowTest {
 protected:
  void Start(const std::string& interval, const std::string& count) {
    form->EditTime->SetText(interval);
    form->EditCount->SetText(count);
    form->ButtonStart->Click();
  }
  void Tick() {
    platform::Application->Dispatch([this] { form->Timer1Timer(form->Timer1); });
  }
  size_t Shots() const { return display->windowVisibleAtGrab.size(); }
  bool StatusLineVisible() const {
    const bool shown = form->LabelTime->Visible();
    EXPECT_EQ(form->LabelCount->Visible(), shown);
    EXPECT_EQ(form->Label6->Visible(), shown);
    EXPECT_EQ(form->Label8->Visible(), shown);
    EXPECT_EQ(form->Bevel3->Visible(), shown);
    return shown;
  }
  bool Running() const {
    const bool running = form->Timer1->Enabled();
    EXPECT_EQ(form->ButtonStop->Enabled(), running);
    EXPECT_EQ(form->ButtonStart->Enabled(), !running);
    EXPECT_EQ(form->EditTime->Enabled(), !running);
    EXPECT_EQ(form->EditCount->Enabled(), !running);
    EXPECT_EQ(StatusLineVisible(), running);
    return running;
  }
};

struct TickRow {
  const char* time;
  const char* count;
  size_t shots;
  bool running;
};

TEST_F(Series, IntervalTwoCountThreeGoesAsTheTableSays) {
  Start("2", "3");
  EXPECT_EQ(form->LabelTime->Caption(), "2");
  EXPECT_EQ(form->LabelCount->Caption(), "1");
  EXPECT_TRUE(Running());
  const TickRow ticks[] = {
      {"1", "1", 0, true}, {"2", "2", 1, true}, {"1", "2", 1, true},
      {"2", "3", 2, true}, {"1", "3", 2, true}, {"2", "1", 3, false},
  };
  for (size_t i = 0; i < std::size(ticks); ++i) {
    SCOPED_TRACE("tick " + std::to_string(i + 1));
    Tick();
    EXPECT_EQ(form->LabelTime->Caption(), ticks[i].time);
    EXPECT_EQ(form->LabelCount->Caption(), ticks[i].count);
    EXPECT_EQ(Shots(), ticks[i].shots);
    EXPECT_EQ(Running(), ticks[i].running);
  }
  EXPECT_TRUE(reports.empty());
}

TEST_F(Series, ACountThatIsNotPositiveGivesExactlyOneShot) {
  for (const char* count : {"0", "-3", "abc", ""}) {
    SCOPED_TRACE(count);
    display->windowVisibleAtGrab.clear();
    Start("1", count);
    Tick();
    EXPECT_EQ(Shots(), 1u);
    EXPECT_FALSE(Running());
    EXPECT_EQ(form->LabelCount->Caption(), "1");
  }
}

struct IntervalRow {
  const char* interval;
  std::vector<const char*> captions;  // LabelTime after each tick
  std::vector<size_t> shots;          // shots so far after each tick
};

TEST_F(Series, TheIntervalIsReadBackOnEveryTick) {
  const IntervalRow rows[] = {
      {"1", {"1", "1", "1"}, {1, 2, 3}},
      {"0", {"0", "0"}, {1, 2}},
      {"-4", {"-4", "-4"}, {1, 2}},
      {"abc", {"4", "3", "2", "1", "abc", "4"}, {0, 0, 0, 0, 1, 1}},
      {"", {"4", "3", "2", "1", "", "4"}, {0, 0, 0, 0, 1, 1}},
      {"3 ", {"4", "3", "2", "1", "3 ", "4"}, {0, 0, 0, 0, 1, 1}},
      {"99999999999", {"4"}, {0}},
      {"  3", {"2", "1", "  3", "2"}, {0, 0, 1, 1}},
      {"$A", {"9", "8"}, {0, 0}},
      {"0xA", {"9"}, {0}},
      {"2147483647", {"2147483646", "2147483645"}, {0, 0}},
  };
  for (const IntervalRow& row : rows) {
    SCOPED_TRACE(std::string("interval \"") + row.interval + "\"");
    display->windowVisibleAtGrab.clear();
    Start(row.interval, "100");
    EXPECT_EQ(form->LabelTime->Caption(), row.interval);  // shown verbatim until the first tick
    for (size_t i = 0; i < row.captions.size(); ++i) {
      Tick();
      EXPECT_EQ(form->LabelTime->Caption(), row.captions[i]) << "tick " << i + 1;
      EXPECT_EQ(Shots(), row.shots[i]) << "tick " << i + 1;
    }
    form->ButtonStop->Click();
  }
}

TEST_F(Series, StopEndsTheCountdownAndTheNextStartBeginsAfresh) {
  Start("3", "2");
  Tick();
  Tick();
  EXPECT_EQ(form->LabelTime->Caption(), "1");
  form->ButtonStop->Click();
  EXPECT_FALSE(Running());
  EXPECT_EQ(Shots(), 0u);
  EXPECT_EQ(FocusName(), "EditTime");
  form->ButtonStart->Click();
  EXPECT_EQ(form->LabelTime->Caption(), "3");
  EXPECT_EQ(form->LabelCount->Caption(), "1");
  Tick();
  EXPECT_EQ(form->LabelTime->Caption(), "2");
}

TEST_F(Series, GetNowDuringASeriesIsNotCountedAndLeavesTheCountdown) {
  Start("3", "2");
  Tick();
  form->Button1->Click();
  EXPECT_EQ(Shots(), 1u);
  EXPECT_EQ(form->LabelTime->Caption(), "2");
  EXPECT_EQ(form->LabelCount->Caption(), "1");
  EXPECT_TRUE(Running());
  Tick();
  Tick();
  EXPECT_EQ(Shots(), 2u);
  EXPECT_EQ(form->LabelCount->Caption(), "2");
}

TEST_F(Series, FormatAndHideBoxChangedDuringASeriesApplyFromTheNextShot) {
  Start("1", "3");
  form->CheckBoxHide->SetChecked(true);
  Tick();
  form->RadioButton1->SetChecked(true);  // jpeg
  form->CheckBoxHide->SetChecked(false);
  Tick();
  ASSERT_EQ(Shots(), 2u);
  EXPECT_FALSE(display->windowVisibleAtGrab[0]);
  EXPECT_TRUE(display->windowVisibleAtGrab[1]);
  EXPECT_TRUE(form->Visible());
  std::set<std::string> extensions;
  for (const std::string& name : drive.Files()) extensions.insert(name.substr(name.find('.')));
  EXPECT_EQ(extensions, (std::set<std::string>{".bmp", ".jpeg"}));
}

TEST_F(Series, AFailedShotEndsTheSeriesWithOneReportAndTheWindowBack) {
  setenv("KAPLO_DRIVE_C", (drive.Path() + "/missing").c_str(), 1);
  form->CheckBoxHide->SetChecked(true);
  Start("1", "5");
  Tick();
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].caption, "Kaplo");
  EXPECT_EQ(reports[0].text.rfind("Cannot create file c:\\", 0), 0u);
  EXPECT_TRUE(reports[0].windowVisible);
  EXPECT_FALSE(Running());  // no tick can come while the report is open
  EXPECT_TRUE(form->Visible());
  EXPECT_EQ(form->LabelCount->Caption(), "1");
}

// An in-memory screen that the desktop can take back, as it ends a screen
// cast: its news descriptor becomes readable, and its news says why.
class LosableDisplay : public WatchedDisplay {
 public:
  LosableDisplay() : news_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}
  void Lose() {
    const uint64_t one = 1;
    ASSERT_EQ(write(news_.get(), &one, sizeof one), static_cast<ssize_t>(sizeof one));
  }
  std::vector<int> NewsDescriptors() override { return {news_.get()}; }
  std::string TakeNews() override {
    uint64_t count = 0;
    return read(news_.get(), &count, sizeof count) == sizeof count
               ? "The desktop stopped sharing the screen"
               : "";
  }

 private:
  platform::OwnedFd news_;
};

// A series that a failure ends says so under the failure's own detail, and
// after how many shots: a shot that fails, or the screen taken back.
TEST_F(Series, TheReportOfASeriesAFailureEndedSaysItStoppedAndAfterHowManyShots) {
  struct Row {
    int shotsBefore;
    bool screenLost;  // else the next shot fails: its folder is missing
    std::string stopped;
  };
  const Row rows[] = {
      {0, false, "The series has stopped before its first shot."},
      {1, false, "The series has stopped after 1 shot."},
      {3, false, "The series has stopped after 3 shots."},
      {2, true, "The series has stopped after 2 shots."},
  };
  const auto losable = std::make_shared<LosableDisplay>();
  platform::SelectDisplay(losable);
  form->CheckBoxHide->SetChecked(false);
  for (const Row& row : rows) {
    SCOPED_TRACE(row.stopped);
    reports.clear();
    setenv("KAPLO_DRIVE_C", drive.Path().c_str(), 1);
    Start("1", "5");
    for (int shot = 0; shot < row.shotsBefore; ++shot) Tick();
    ASSERT_TRUE(Running());
    if (row.screenLost) {
      losable->Lose();
      QTest::qWait(200);
    } else {
      setenv("KAPLO_DRIVE_C", (drive.Path() + "/missing").c_str(), 1);
      Tick();
    }
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_FALSE(Running());
    const std::string& detail = reports[0].detail;
    if (row.screenLost) {
      EXPECT_EQ(reports[0].text, "The desktop stopped sharing the screen.");
      EXPECT_EQ(detail, row.stopped);
    } else {
      EXPECT_EQ(reports[0].text.rfind("Cannot create file c:\\", 0), 0u) << reports[0].text;
      // The failure's own detail (the path and the reason, then what to
      // do), then the series' line, each on a line of its own.
      const std::string missing = drive.Path() + "/missing";
      EXPECT_EQ(detail.rfind(missing + "/", 0), 0u) << detail;
      const size_t advice = detail.find('\n') + 1;
      const size_t stopped = detail.find('\n', advice) + 1;
      EXPECT_EQ(detail.substr(advice, stopped - advice),
                "Kaplo writes into the folder for shots, " + missing +
                    " (as KAPLO_DRIVE_C names it), which does not exist: create it, or set the "
                    "environment variable KAPLO_DRIVE_C to another folder (for example "
                    "~/Pictures) and start Kaplo again.\n")
          << detail;
      EXPECT_EQ(detail.substr(stopped), row.stopped) << detail;
    }
  }
  platform::SelectDisplay(display);
}

// Between the window leaving the screen and the copy, the desktop is given
// time to repaint what the window covered: 30 ms for "Get NOW!", 100 ms for
// a series' shot.
TEST_F(Series, TheCopyWaitsForTheDesktopToRepaintAfterTheWindowIsHidden) {
  HideWatcher watcher(form->Native());
  form->CheckBoxHide->SetChecked(true);
  form->Button1->Click();
  Start("1", "1");
  Tick();
  ASSERT_EQ(display->grabTimes.size(), 2u);
  ASSERT_EQ(watcher.hidden.size(), 2u);
  EXPECT_GE(display->grabTimes[0] - watcher.hidden[0], std::chrono::milliseconds(30));
  EXPECT_GE(display->grabTimes[1] - watcher.hidden[1], std::chrono::milliseconds(100));
}

TEST_F(Series, TheSeriesKeepsItsBeatBehindAnOpenReport) {
  Start("1", "5");
  const std::string missing = drive.Path() + "/missing";
  setenv("KAPLO_DRIVE_C", missing.c_str(), 1);
  form->CheckBoxHide->SetChecked(false);
  // The report stays open for over two periods, its loop dispatching
  // meanwhile; the folder is back as soon as it opens.
  platform::Application->SetReportSink(
      [&](const std::string& caption, const std::string& text, const std::string& detail) {
        reports.push_back(Report{caption, text, detail, form->Visible()});
        ASSERT_EQ(mkdir(missing.c_str(), 0755), 0);
        QTest::qWait(2300);
      });
  form->Button1->Click();  // fails: the folder is missing
  EXPECT_EQ(reports.size(), 1u);
  EXPECT_EQ(Shots(), 3u);  // the click's own copy, and two ticks' behind the box
  EXPECT_EQ(testing_support::NamesIn(missing).size(), 2u);
  EXPECT_EQ(form->LabelCount->Caption(), "3");
  EXPECT_TRUE(Running());  // a failed extra shot leaves the series alone
}

TEST_F(Series, FailuresBehindAnOpenReportGiveOneSummaryOnceItIsClosed) {
  setenv("KAPLO_DRIVE_C", (drive.Path() + "/missing").c_str(), 1);
  form->CheckBoxHide->SetChecked(false);
  Start("1", "5");
  int open = 0;
  platform::Application->SetReportSink(
      [&](const std::string& caption, const std::string& text, const std::string& detail) {
        EXPECT_EQ(++open, 1) << "a report on top of another";
        reports.push_back(Report{caption, text, detail, form->Visible()});
        // The first stays open over a tick, whose shot fails too.
        if (reports.size() == 1) QTest::qWait(1500);
        --open;
      });
  form->Button1->Click();
  ASSERT_EQ(reports.size(), 2u);
  for (const Report& report : reports) {
    EXPECT_EQ(report.text.rfind("Cannot create file c:\\", 0), 0u) << report.text;
  }
  EXPECT_EQ(reports[0].detail.find("more failure"), std::string::npos);
  EXPECT_NE(reports[1].detail.find("1 more failure came; this is the last of them."),
            std::string::npos)
      << reports[1].detail;
  EXPECT_NE(reports[1].detail.find(drive.Path() + "/missing/"), std::string::npos)
      << "the last failure's own detail: " << reports[1].detail;
  EXPECT_FALSE(Running());  // the failed tick ended the series
}

}  // namespace

namespace {

TEST(Timer, WhenTheSystemGivesNoTimerSwitchingOnFails) {
  // A thread without an event loop has no timers to give.
  std::string message;
  bool enabledAfter = true;
  std::thread([&] {
    platform::TTimer timer;
    try {
      timer.SetEnabled(true);
    } catch (const platform::EOutOfResources& e) {
      message = e.Message();
    }
    enabledAfter = timer.Enabled();
  }).join();
  EXPECT_EQ(message, "Not enough timers available");
  EXPECT_FALSE(enabledAfter);
}

}  // namespace
