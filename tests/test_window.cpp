// The window's first state, its format choice, the exception report and
// "Get NOW!", on Qt's offscreen platform.
#include <sys/mount.h>
#include <sys/stat.h>

#include <QFont>
#include <QWidget>
#include <cstdio>

#include "platform/datetime.h"
#include "platform/errors.h"
#include "window_fixture.h"

using namespace platform;

namespace {

// A control's first state as the user meets it. Where each control lies is
// held by the layout tests (nothing overlaps, each inside its frame, at
// every scale) and the order of the focus by the key table.
struct ControlRow {
  // The key handed to Control() for the lookup. The row loop stops the whole test at a name that
  // finds no control.
  const char* name;
  const char* caption;
  // Two separate facts: the hidden labels of a running series are still enabled, while ButtonStop
  // is shown but disabled.
  bool visible, enabled;
};

TEST_F(WindowTest, FirstStateIsAsDesigned) {
  QWidget* window = form->Native();
  EXPECT_EQ(form->Caption(), "Kaplo");
  EXPECT_EQ(window->frameGeometry().topLeft(), QPoint(205, 119));  // the window's outer corner
  EXPECT_EQ(window->size(), QSize(361, 196));                      // its client area
  EXPECT_EQ(window->minimumSize(), window->maximumSize());         // fixed size
  EXPECT_FALSE(window->windowFlags() & Qt::WindowMaximizeButtonHint);
  EXPECT_FALSE(window->windowFlags() & Qt::WindowMinimizeButtonHint);
  EXPECT_TRUE(window->windowFlags() & Qt::WindowCloseButtonHint);
  // Qt's window types share bits, and a dialog carries the Window bit as well. Masking first and
  // then comparing for equality therefore rules out dialogs and tool windows, which a plain test
  // of the bit would let through.
  EXPECT_EQ(window->windowFlags() & Qt::WindowType_Mask, Qt::Window);  // a taskbar entry
  EXPECT_EQ(window->font().pixelSize(), 11);

  // LabelCount has no row here; its right edge and bold font are checked after the loop. The edit
  // fields show an empty caption because their content is read through Text() further down.
  const ControlRow rows[] = {
      {"Bevel2", "", true, true},
      {"Bevel1", "", true, true},
      {"Label1", "Get", true, true},
      {"Label2", "seconds.", true, true},
      {"Label3", "screen-shoots,", true, true},
      {"Label4", "one evry", true, true},
      {"LabelFileName", "C:\\yyyymmdd_hhmmss.bmp", true, true},
      {"Label6", "th screen-shoot at:", false, true},
      {"LabelTime", "55", false, true},
      {"Label8", "seconds.", false, true},
      {"Bevel3", "", false, true},
      {"Label7", "(quality)", true, true},
      {"ButtonStart", "Start", true, true},
      {"EditTime", "", true, true},
      {"EditCount", "", true, true},
      {"ButtonStop", "Stop", true, false},
      {"CheckBoxHide", "Hide this window during taking the screen-shot", true, true},
      {"RadioButton1", "jpeg", true, true},
      {"RadioButton2", "bmp", true, true},
      {"EditJpegQuality", "", true, false},
      {"Button1", "&Get NOW!", true, true},
  };
  for (const ControlRow& row : rows) {
    TControl* control = Control(row.name);
    // ASSERT, not EXPECT: it leaves the test on a null pointer, before the lines below use it.
    ASSERT_NE(control, nullptr);
    SCOPED_TRACE(row.name);
    EXPECT_EQ(control->Caption(), row.caption);
    EXPECT_EQ(control->Visible(), row.visible);
    EXPECT_EQ(control->Enabled(), row.enabled);
  }
  // The shot number keeps its right edge at 96 whatever its width.
  EXPECT_EQ(form->LabelCount->Left() + form->LabelCount->Width(), 96);
  EXPECT_TRUE(form->LabelCount->Native()->font().bold());
  EXPECT_TRUE(form->LabelTime->Native()->font().bold());
  EXPECT_FALSE(form->Label1->Native()->font().bold());

  EXPECT_EQ(form->EditTime->Text(), "5");
  EXPECT_EQ(form->EditCount->Text(), "1");
  EXPECT_EQ(form->EditJpegQuality->Text(), "90");
  EXPECT_TRUE(form->RadioButton2->Checked());
  EXPECT_FALSE(form->RadioButton1->Checked());
  EXPECT_TRUE(form->CheckBoxHide->Checked());
  EXPECT_TRUE(form->ButtonStart->Default());
  EXPECT_TRUE(form->ButtonStop->Default());
  EXPECT_TRUE(form->ButtonStop->Cancel());
  EXPECT_FALSE(form->Timer1->Enabled());
  EXPECT_EQ(form->Timer1->Interval(), 1000);
  EXPECT_EQ(FocusName(), "EditTime");
  // The mask ends in the dot, so it is the caption of LabelFileName in the table above without its
  // "bmp".
  EXPECT_EQ(FileNameMask, "C:\\yyyymmdd_hhmmss.");
  EXPECT_EQ(FormatSettings().ShortDateFormat, "yyyymmdd");
  EXPECT_EQ(FormatSettings().LongDateFormat, "yyyymmdd");
  EXPECT_EQ(FormatSettings().ShortTimeFormat, "hhmmss");
  EXPECT_EQ(FormatSettings().LongTimeFormat, "hhmmss");
}

TEST_F(WindowTest, TheFormatChoiceKeepsPreviewAndQualityFieldInStep) {
  // A value other than the initial 90, so that the last check can tell a text that was kept from
  // one set back to the default.
  form->EditJpegQuality->SetText("77");
  // A mouse event sent to the Qt widget takes the same way as a user's click, including the
  // handler that renews the preview.
  QTest::mouseClick(form->RadioButton1->Native(), Qt::LeftButton);
  EXPECT_TRUE(form->RadioButton1->Checked());
  EXPECT_FALSE(form->RadioButton2->Checked());
  EXPECT_EQ(form->LabelFileName->Caption(), "C:\\yyyymmdd_hhmmss.jpeg");
  EXPECT_TRUE(form->EditJpegQuality->Enabled());

  QTest::mouseClick(form->RadioButton2->Native(), Qt::LeftButton);
  EXPECT_EQ(form->LabelFileName->Caption(), "C:\\yyyymmdd_hhmmss.bmp");
  EXPECT_FALSE(form->EditJpegQuality->Enabled());
  EXPECT_EQ(form->EditJpegQuality->Text(), "77");
}

// Boxes that only touch do not count as overlapping: one at x 0 with width 10 covers 0 to 9, so a
// neighbour starting at 10 is clear of it.
bool Overlap(const QRect& a, const QRect& b) { return a.intersects(b); }

// A control's box on the form, also where it stands in a frame of the form.
QRect OnForm(const platform::TControl* control) {
  const QWidget* widget = control->Native();
  // Maps the widget's own origin to window coordinates, so that boxes of controls with different
  // parents can be compared directly.
  return QRect(widget->mapTo(widget->window(), QPoint()), widget->size());
}

// Every visible control apart from the frames overlaps no other, and those
// in a frame stay inside its border. (Run at several scale factors too.)
void ExpectLaidOutCleanly(const TForm1& form) {
  // Which control belongs to which frame is written out by hand. A control added to a frame needs
  // an entry here, or only the overlap check covers it.
  const std::vector<std::pair<const platform::TBevel*, std::vector<const platform::TControl*>>>
      framed = {
          {form.Bevel2,
           {form.LabelFileName, form.RadioButton1, form.RadioButton2, form.EditJpegQuality,
            form.Label7}},
          {form.Bevel1,
           {form.Label1, form.Label2, form.Label3, form.Label4, form.EditTime, form.EditCount}},
          {form.Bevel3, {form.Label6, form.LabelTime, form.Label8, form.LabelCount}},
      };
  std::vector<const platform::TControl*> shown;
  for (const platform::TControl* control : form.Controls()) {
    // Frames are left out because they surround their members and would overlap them by design.
    // Hidden controls may share a place with others.
    if (control->Visible() && dynamic_cast<const platform::TBevel*>(control) == nullptr)
      shown.push_back(control);
  }
  for (size_t i = 0; i < shown.size(); ++i) {
    // Starting at i + 1 compares each pair once and never a control with itself; three controls
    // give the pairs 0-1, 0-2 and 1-2.
    for (size_t j = i + 1; j < shown.size(); ++j) {
      EXPECT_FALSE(Overlap(OnForm(shown[i]), OnForm(shown[j])))
          << shown[i]->Name() << " and " << shown[j]->Name();
    }
  }
  for (const auto& [frame, members] : framed) {
    // In the first state Bevel3 is hidden, so its members are checked only in a state that shows
    // the frame.
    if (!frame->Visible()) continue;
    // Takes 2 pixels off the left and right sides only. A frame at x 10 with width 100 covers 10
    // to 109, which leaves 12 to 107 for its members; height plays no part.
    const QRect inside = OnForm(frame).adjusted(2, 0, -2, 0);
    for (const platform::TControl* member : members) {
      const QRect box = OnForm(member);
      EXPECT_TRUE(box.left() >= inside.left() && box.right() <= inside.right())
          << member->Name() << " leaves " << frame->Name();
    }
  }
}

TEST_F(WindowTest, NoControlOverlapsAnotherOrLeavesItsFrame) {
  {
    // The inner block ends this trace before the second state is set up, so a failure there is not
    // labelled with both.
    SCOPED_TRACE("idle, bmp");
    ExpectLaidOutCleanly(*form);
  }
  form->RadioButton1->SetChecked(true);
  form->EditTime->SetText("55");
  form->EditCount->SetText("99");
  form->ButtonStart->Click();
  // Set after Start, so that a number written by Start cannot replace the two-digit one this
  // layout is to be tried with.
  form->LabelCount->SetCaption("99");
  SCOPED_TRACE("a series, jpeg");
  ExpectLaidOutCleanly(*form);
}

// The caption's drawn text, not only its box, stays inside the frame round it.
TEST_F(WindowTest, TheFileNameCaptionFitsItsFrameForBothExtensions) {
  const QRect frame = OnForm(Control("Bevel2"));
  const QWidget* label = Control("LabelFileName")->Native();
  // The form starts with bmp checked, so taking jpeg first makes both passes a real change of
  // choice. The caption is read only after the change.
  for (platform::TRadioButton* choice : {form->RadioButton1, form->RadioButton2}) {
    choice->SetChecked(true);
    const QString caption = QString::fromStdString(form->LabelFileName->Caption());
    SCOPED_TRACE(caption.toStdString());
    // Measured with the label's own font, so the check follows whatever font and scale the
    // platform gives.
    const int textWidth = label->fontMetrics().boundingRect(caption).width();
    EXPECT_GE(label->width(), textWidth);
    const QRect box = OnForm(Control("LabelFileName"));
    // x plus width is one past the last pixel. With a frame at x 10 and width 100 the sum may
    // reach 108, which puts the last pixel at 107.
    EXPECT_LE(box.x() + box.width(), frame.x() + frame.width() - 2);  // inside the border
    EXPECT_GE(box.x(), frame.x() + 2);
  }
}

TEST_F(WindowTest, ARadioButtonsHandlerRunsOnlyWhenItTurnsChecked) {
  int bmpClicks = 0, jpegClicks = 0;
  bool otherUncheckedFirst = false;
  // The replacement counts and then passes the call on to the form's own handler, so the form
  // behaves as usual. The counters are captured by reference, so these handlers must not run after
  // the test body has returned.
  form->RadioButton2->OnClick = [&](TObject* sender) {
    ++bmpClicks;
    form->RadioButton2Click(sender);
  };
  form->RadioButton1->OnClick = [&](TObject* sender) {
    ++jpegClicks;
    // Read inside the handler to record the order: the old choice must already be unchecked when
    // the new one's handler runs.
    otherUncheckedFirst = !form->RadioButton2->Checked();
    form->RadioButton1Click(sender);
  };
  QTest::mouseClick(form->RadioButton2->Native(), Qt::LeftButton);  // already checked
  EXPECT_EQ(bmpClicks, 0);
  QTest::mouseClick(form->RadioButton1->Native(), Qt::LeftButton);
  EXPECT_EQ(jpegClicks, 1);
  EXPECT_TRUE(otherUncheckedFirst);
  // Losing the check to the other button must not run the bmp handler either.
  EXPECT_EQ(bmpClicks, 0);
}

// The last character decides, by its ASCII code against the full stop's 46: "p" (112) and "2" (50)
// get one added, while "!" (33), ")" (41), "," (44) and the full stop itself do not. An empty
// message stays empty.
TEST(ReportText, AFullStopIsAddedAfterCharactersAboveIt) {
  const std::pair<const char*, const char*> rows[] = {
      {"Cannot create file c:\\x.bmp", "Cannot create file c:\\x.bmp."},
      {"JPEG error #42", "JPEG error #42."},
      {"Stream write error", "Stream write error."},
      {"Already a sentence.", "Already a sentence."},
      {"Look out!", "Look out!"},
      {"(aside)", "(aside)"},
      {"ends in a comma,", "ends in a comma,"},
      {"", ""},
  };
  for (const auto& [message, shown] : rows) {
    EXPECT_EQ(ReportText(message), shown) << message;
  }
}

TEST_F(WindowTest, WhatLeavesAHandlerIsReportedOnceAndEAbortNotAtAll) {
  // Checked on its own before the second exception, so that the single report counted afterwards
  // can only come from EWriteError.
  Application->Dispatch([] { throw EAbort(); });
  EXPECT_TRUE(reports.empty());
  Application->Dispatch([] { throw EWriteError(); });
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].caption, "Kaplo");
  EXPECT_EQ(reports[0].text, "Stream write error.");
}

TEST_F(WindowTest, GetNowHidesTheWindowRoundTheShotWhenAsked) {
  for (const bool hide : {true, false}) {
    SCOPED_TRACE(hide);
    // Emptied in each round, so the size of 1 below counts this round's grab alone.
    display->windowVisibleAtGrab.clear();
    form->CheckBoxHide->SetChecked(hide);
    form->Button1->Click();
    ASSERT_EQ(display->windowVisibleAtGrab.size(), 1u);
    // The display notes the window's visibility at the moment of the grab; hide true must give
    // false there. The next check sees the window back once Click has returned.
    EXPECT_EQ(display->windowVisibleAtGrab[0], !hide);
    EXPECT_TRUE(form->Visible());
  }
  EXPECT_TRUE(reports.empty());
  // Two shots, two files, even within one second (the second then numbered).
  ASSERT_EQ(drive.Files().size(), 2u);
  for (const std::string& name : drive.Files()) {
    // rfind with position 0 can match only at the start, so this asks whether the name begins with
    // "2", the first digit of the year.
    EXPECT_EQ(name.rfind("2", 0), 0u) << name;
    EXPECT_EQ(name.substr(name.size() - 4), ".bmp");
  }
}

TEST_F(WindowTest, AFailedGetNowBringsTheWindowBackBeforeTheReport) {
  // Points drive C at a folder that was never created, so creating the file must fail. The form
  // already exists here, so the variable has to take effect at the time of the shot.
  setenv("KAPLO_DRIVE_C", (drive.Path() + "/missing").c_str(), 1);
  form->CheckBoxHide->SetChecked(true);
  form->Button1->Click();
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].text.rfind("Cannot create file c:\\", 0), 0u) << reports[0].text;
  // Five characters: the extension and the full stop that ends the report's sentence.
  EXPECT_EQ(reports[0].text.substr(reports[0].text.size() - 5), ".bmp.");
  // This is the state stored with the report, which proves the order; the next line alone would
  // also pass if the window came back afterwards.
  EXPECT_TRUE(reports[0].windowVisible);
  EXPECT_TRUE(form->Visible());
  EXPECT_TRUE(drive.Files().empty());
}

// The report keeps the designed text and adds where and why.
TEST_F(WindowTest, AReportSaysTheRealPathAndTheReason) {
  const std::string readOnly = drive.File("read-only");
  mkdir(readOnly.c_str(), 0755);
  // Mounting needs privileges, so a refusal only drops this case. A read-only file system is used
  // because it also stops root, whom a folder's permission bits would not hold back.
  const bool mounted = mount("tmpfs", readOnly.c_str(), "tmpfs", MS_RDONLY, "size=64k") == 0;
  testing_support::WriteText(drive.File("plain"), "a file, not a folder");
  struct Case {
    std::string folder;
    std::string reason;
    std::string what;  // the advice, after the folder's name
  };
  const std::string missing =
      "which does not exist: create it, or set the environment variable "
      "KAPLO_DRIVE_C to another folder (for example ~/Pictures) and start "
      "Kaplo again.";
  // The plain file gets the same advice as the missing folder; only the system's reason differs.
  std::vector<Case> cases = {{drive.File("missing"), "No such file or directory", missing},
                             {drive.File("plain"), "Not a directory", missing}};
  if (mounted) {
    cases.push_back({readOnly, "Read-only file system",
                     "which does not let it write there: to keep the shots in another folder, set "
                     "the environment variable KAPLO_DRIVE_C to it (for example ~/Pictures) and "
                     "start Kaplo again."});
  }
  form->CheckBoxHide->SetChecked(false);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.folder);
    reports.clear();
    // Set anew for each case with the same form, so each click has to look the folder up again.
    setenv("KAPLO_DRIVE_C", c.folder.c_str(), 1);
    form->Button1->Click();
    ASSERT_EQ(reports.size(), 1u);
    const std::string& text = reports[0].text;
    // The file name depends on the clock, so only its length is fixed: 22 characters of "Cannot
    // create file c:\", 19 of name and the full stop make 42. This must hold before the name is
    // cut out at fixed positions.
    ASSERT_EQ(text.size(), std::string("Cannot create file c:\\20261216_093000.bmp.").size());
    const std::string name = text.substr(22, 19);
    EXPECT_EQ(text, "Cannot create file c:\\" + name + ".");
    // Uses the name cut from the text, so the short message and the detail must speak of the same
    // file.
    EXPECT_EQ(reports[0].detail, c.folder + "/" + name + ": " + c.reason +
                                     "\nKaplo writes into the folder for shots, " + c.folder +
                                     " (as KAPLO_DRIVE_C names it), " + c.what);
  }
  // Undoes the mount made above, since a folder cannot be removed while something is mounted on
  // it.
  if (mounted)
    umount(readOnly.c_str());
  else
    std::printf("no tmpfs mount allowed here: the read-only case was left out\n");
}

TEST_F(WindowTest, AFailedCopyOfTheScreenIsReportedAndNothingIsWritten) {
  // The failure now lies in the grab and not in the file, so the drive folder stays usable and its
  // emptiness shows that no file was left behind.
  display->SetFailing(true);
  form->CheckBoxHide->SetChecked(false);
  form->Button1->Click();
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].text, "The display connection was lost.");
  EXPECT_TRUE(drive.Files().empty());
}

}  // namespace
