// Every dialog key of the window, as a table of rows: the key, where the
// focus was, and what must follow.
#include "window_fixture.h"

namespace {

enum class Effect { None, Shot, Started, Stopped, JpegChosen, HideToggled, Typed };

struct KeyRow {
  const char* what;
  bool jpeg;     // "jpeg" chosen first
  bool running;  // a series running first
  const char* focusBefore;
  Qt::Key key;
  Qt::KeyboardModifiers modifiers;
  const char* focusAfter;  // null: not checked
  Effect effect;
};

const Qt::KeyboardModifiers kNone = Qt::NoModifier;

const KeyRow kRows[] = {
    {"Tab: edit to edit", false, false, "EditTime", Qt::Key_Tab, kNone, "EditCount", Effect::None},
    {"Tab: edit to Start", false, false, "EditCount", Qt::Key_Tab, kNone, "ButtonStart",
     Effect::None},
    {"Tab skips the disabled Stop", false, false, "ButtonStart", Qt::Key_Tab, kNone, "CheckBoxHide",
     Effect::None},
    {"Tab: only the checked radio is a stop", false, false, "CheckBoxHide", Qt::Key_Tab, kNone,
     "RadioButton2", Effect::None},
    {"Tab skips the disabled quality", false, false, "RadioButton2", Qt::Key_Tab, kNone, "Button1",
     Effect::None},
    {"Tab wraps round", false, false, "Button1", Qt::Key_Tab, kNone, "EditTime", Effect::None},
    {"Shift+Tab wraps round", false, false, "EditTime", Qt::Key_Backtab, Qt::ShiftModifier,
     "Button1", Effect::None},
    {"Shift+Tab goes back", false, false, "Button1", Qt::Key_Backtab, Qt::ShiftModifier,
     "RadioButton2", Effect::None},
    {"Tab to jpeg when it is chosen", true, false, "CheckBoxHide", Qt::Key_Tab, kNone,
     "RadioButton1", Effect::None},
    {"Tab to the enabled quality", true, false, "RadioButton1", Qt::Key_Tab, kNone,
     "EditJpegQuality", Effect::None},
    {"Tab while running reaches Stop", false, true, "Button1", Qt::Key_Tab, kNone, "ButtonStop",
     Effect::None},
    {"Right on a button wraps round", false, false, "Button1", Qt::Key_Right, kNone, "EditTime",
     Effect::None},
    {"Down from the check box chooses jpeg", false, false, "CheckBoxHide", Qt::Key_Down, kNone,
     "RadioButton1", Effect::JpegChosen},
    {"Left skips the disabled Stop", false, false, "CheckBoxHide", Qt::Key_Left, kNone,
     "ButtonStart", Effect::None},
    {"Up from bmp chooses jpeg", false, false, "RadioButton2", Qt::Key_Up, kNone, "RadioButton1",
     Effect::JpegChosen},
    {"Right from Start skips the disabled Stop", false, false, "ButtonStart", Qt::Key_Right, kNone,
     "CheckBoxHide", Effect::None},
    {"Right in an edit moves the caret", false, false, "EditTime", Qt::Key_Right, kNone, "EditTime",
     Effect::None},
    {"Enter in an edit starts a series", false, false, "EditTime", Qt::Key_Return, kNone, nullptr,
     Effect::Started},
    {"Enter on the check box starts a series", false, false, "CheckBoxHide", Qt::Key_Return, kNone,
     nullptr, Effect::Started},
    {"Enter in the quality field starts a series", true, false, "EditJpegQuality", Qt::Key_Enter,
     Qt::KeypadModifier, nullptr, Effect::Started},
    {"Enter on Get NOW takes a shot", false, false, "Button1", Qt::Key_Return, kNone, "Button1",
     Effect::Shot},
    {"Enter while running stops", false, true, "CheckBoxHide", Qt::Key_Return, kNone, "EditTime",
     Effect::Stopped},
    {"Enter on Get NOW while running takes a shot", false, true, "Button1", Qt::Key_Return, kNone,
     "Button1", Effect::Shot},
    {"Esc while idle does nothing", false, false, "EditTime", Qt::Key_Escape, kNone, "EditTime",
     Effect::None},
    {"Esc while running stops", false, true, "CheckBoxHide", Qt::Key_Escape, kNone, "EditTime",
     Effect::Stopped},
    {"Space toggles the check box", false, false, "CheckBoxHide", Qt::Key_Space, kNone,
     "CheckBoxHide", Effect::HideToggled},
    {"Space on Get NOW takes a shot", false, false, "Button1", Qt::Key_Space, kNone, nullptr,
     Effect::Shot},
    {"Space on Start starts", false, false, "ButtonStart", Qt::Key_Space, kNone, nullptr,
     Effect::Started},
    {"Space on jpeg keeps it chosen", true, false, "RadioButton1", Qt::Key_Space, kNone,
     "RadioButton1", Effect::JpegChosen},
    {"Alt+G in an edit takes a shot", false, false, "EditTime", Qt::Key_G, Qt::AltModifier,
     "EditTime", Effect::Shot},
    {"Alt+G on the check box takes a shot", false, false, "CheckBoxHide", Qt::Key_G,
     Qt::AltModifier, "CheckBoxHide", Effect::Shot},
    {"G on the check box takes a shot", false, false, "CheckBoxHide", Qt::Key_G, kNone, nullptr,
     Effect::Shot},
    {"G on a radio button takes a shot", false, false, "RadioButton2", Qt::Key_G, kNone, nullptr,
     Effect::Shot},
    {"G in an edit is typed", false, false, "EditTime", Qt::Key_G, kNone, "EditTime",
     Effect::Typed},
};

class Keyboard : public WindowTest, public ::testing::WithParamInterface<KeyRow> {};

TEST_P(Keyboard, KeyDoesWhatTheWindowPromises) {
  const KeyRow& row = GetParam();
  form->CheckBoxHide->SetChecked(false);  // keeps the window, and its focus, on screen
  if (row.jpeg) form->RadioButton1->SetChecked(true);
  if (row.running) form->ButtonStart->Click();
  ASSERT_EQ(form->Timer1->Enabled(), row.running);
  Focus(row.focusBefore);

  Key(row.key, row.modifiers);

  if (row.focusAfter != nullptr) {
    EXPECT_EQ(FocusName(), row.focusAfter);
  }
  EXPECT_EQ(drive.Files().size(), row.effect == Effect::Shot ? 1u : 0u);
  const bool runningAfter =
      row.effect == Effect::Started || (row.running && row.effect != Effect::Stopped);
  EXPECT_EQ(form->Timer1->Enabled(), runningAfter);
  EXPECT_EQ(form->ButtonStop->Enabled(), runningAfter);
  const bool jpegAfter = row.jpeg || row.effect == Effect::JpegChosen;
  EXPECT_EQ(form->RadioButton1->Checked(), jpegAfter);
  EXPECT_EQ(form->LabelFileName->Caption(),
            jpegAfter ? "C:\\yyyymmdd_hhmmss.jpeg" : "C:\\yyyymmdd_hhmmss.bmp");
  EXPECT_EQ(form->CheckBoxHide->Checked(), row.effect == Effect::HideToggled);
  EXPECT_EQ(form->EditTime->Text(), row.effect == Effect::Typed ? "5g" : "5");
  EXPECT_TRUE(reports.empty()) << reports[0].text;
}

INSTANTIATE_TEST_SUITE_P(Rows, Keyboard, ::testing::ValuesIn(kRows), [](const auto& info) {
  std::string name;
  for (const char* c = info.param.what; *c; ++c)
    name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
  return name;
});

TEST_F(WindowTest, EnterAndEscStillReachTheirButtonsWhenTheFocusedFieldIsDisabled) {
  form->CheckBoxHide->SetChecked(false);
  Focus("EditTime");
  Key(Qt::Key_Return);  // starts: the focused field becomes disabled
  ASSERT_TRUE(form->Timer1->Enabled());
  EXPECT_FALSE(form->EditTime->Enabled());
  Key(Qt::Key_Escape);
  EXPECT_FALSE(form->Timer1->Enabled());
  EXPECT_EQ(FocusName(), "EditTime");
  Key(Qt::Key_Return);
  EXPECT_TRUE(form->Timer1->Enabled());
  Key(Qt::Key_Return);  // now Stop is the enabled default button
  EXPECT_FALSE(form->Timer1->Enabled());
}

// Alt+G clicks "Get NOW!" and leaves the focus where it was: what is typed
// next goes into the same field, and Enter there starts the series.
TEST_F(WindowTest, AltGLeavesTheFocusInTheFieldForTypingAndEnter) {
  form->CheckBoxHide->SetChecked(false);
  form->RadioButton1->SetChecked(true);  // jpeg: the quality field takes the focus too
  for (platform::TEdit* edit : {form->EditTime, form->EditCount, form->EditJpegQuality}) {
    SCOPED_TRACE(edit->Name());
    if (form->Timer1->Enabled()) form->ButtonStop->Click();
    const size_t shotsBefore = drive.Files().size();
    Focus(edit->Name());
    edit->SetText("1");
    Key(Qt::Key_End);
    Key(Qt::Key_G, Qt::AltModifier);
    EXPECT_EQ(drive.Files().size(), shotsBefore + 1) << "Alt+G took a shot";
    EXPECT_EQ(FocusName(), edit->Name());
    Key(Qt::Key_7);
    EXPECT_EQ(edit->Text(), "17");
    Key(Qt::Key_Return);
    EXPECT_TRUE(form->Timer1->Enabled()) << "Enter started the series";
  }
  EXPECT_TRUE(reports.empty());
}

}  // namespace
