// Every dialog key of the window, row by row of the shared key table, as Qt
// delivers the keys.
#include <stdexcept>

#include "key_rows.h"
#include "window_fixture.h"

namespace {

using testing_support::KeyEffect;
using testing_support::KeyRow;

// A key as xdotool names it, as Qt gives it to the focused widget.
struct QtKey {
  const char* name;
  Qt::Key key;
  Qt::KeyboardModifiers modifiers;
};
const QtKey kQtKeys[] = {
    {"Tab", Qt::Key_Tab, Qt::NoModifier},       {"shift+Tab", Qt::Key_Backtab, Qt::ShiftModifier},
    {"Right", Qt::Key_Right, Qt::NoModifier},   {"Left", Qt::Key_Left, Qt::NoModifier},
    {"Up", Qt::Key_Up, Qt::NoModifier},         {"Down", Qt::Key_Down, Qt::NoModifier},
    {"Return", Qt::Key_Return, Qt::NoModifier}, {"KP_Enter", Qt::Key_Enter, Qt::KeypadModifier},
    {"Escape", Qt::Key_Escape, Qt::NoModifier}, {"space", Qt::Key_Space, Qt::NoModifier},
    {"alt+g", Qt::Key_G, Qt::AltModifier},      {"g", Qt::Key_G, Qt::NoModifier},
};

const QtKey& QtKeyNamed(const std::string& name) {
  for (const QtKey& key : kQtKeys) {
    if (name == key.name) return key;
  }
  throw std::invalid_argument("no Qt key for " + name);
}

class Keyboard : public WindowTest, public ::testing::WithParamInterface<KeyRow> {};

TEST_P(Keyboard, KeyDoesWhatTheWindowPromises) {
  const KeyRow& row = GetParam();
  form->CheckBoxHide->SetChecked(false);  // keeps the window, and its focus, on screen
  if (row.jpeg) form->RadioButton1->SetChecked(true);
  if (row.running) form->ButtonStart->Click();
  ASSERT_EQ(form->Timer1->Enabled(), row.running);
  Focus(row.focusBefore);

  const QtKey& key = QtKeyNamed(row.key);
  Key(key.key, key.modifiers);

  if (row.focusAfter != nullptr) {
    EXPECT_EQ(FocusName(), row.focusAfter);
  }
  EXPECT_EQ(drive.Files().size(), row.effect == KeyEffect::Shot ? 1u : 0u);
  const bool runningAfter =
      row.effect == KeyEffect::Started || (row.running && row.effect != KeyEffect::Stopped);
  EXPECT_EQ(form->Timer1->Enabled(), runningAfter);
  EXPECT_EQ(form->ButtonStop->Enabled(), runningAfter);
  const bool jpegAfter = row.jpeg || row.effect == KeyEffect::JpegChosen;
  EXPECT_EQ(form->RadioButton1->Checked(), jpegAfter);
  EXPECT_EQ(form->LabelFileName->Caption(),
            jpegAfter ? "C:\\yyyymmdd_hhmmss.jpeg" : "C:\\yyyymmdd_hhmmss.bmp");
  EXPECT_EQ(form->CheckBoxHide->Checked(), row.effect == KeyEffect::HideToggled);
  EXPECT_EQ(form->EditTime->Text(), row.effect == KeyEffect::Typed ? "5g" : "5");
  EXPECT_TRUE(reports.empty()) << reports[0].text;
}

INSTANTIATE_TEST_SUITE_P(Rows, Keyboard, ::testing::ValuesIn(testing_support::kKeyRows),
                         [](const auto& info) {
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
