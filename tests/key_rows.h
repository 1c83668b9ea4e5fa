// Every dialog key of the window, as a table of rows: where the focus was,
// the key as the user presses it (named as xdotool names keys), and what must
// follow. The window on Linux and kaplo.exe under Wine are both held to it.
#pragma once

#include <ostream>

namespace testing_support {

// Rows of test data for pressing one key in the window, with the expected outcome beside each. A
// test reads a row from left to right: it first brings the window to the state in the two flags,
// puts the focus on the named control and sends the key, and then compares the focus and the
// effect. The effects cover both a change, such as a series starting, and the lack of one: a row
// that only moves the focus expects None, so an unwanted shot would show there. The table is
// constant, so rows share nothing and need no order.
enum class KeyEffect { None, Shot, Started, Stopped, JpegChosen, HideToggled, Typed };

// The rows fill these fields by position, so the order here is part of the table. Exchanging the
// two neighbouring flags would still compile and would quietly turn "jpeg chosen" rows into
// "running" rows.
struct KeyRow {
  const char* what;
  // False leaves bmp (RadioButton2) as the checked radio button. This decides where Tab goes: from
  // CheckBoxHide it reaches RadioButton2 when false and RadioButton1 when true, and the quality
  // field is a stop only when true.
  bool jpeg;                // "jpeg" chosen first
  // ButtonStop can take the focus only during a series: Tab from Button1 wraps to EditTime when
  // this is false, but reaches ButtonStop when it is true.
  bool running;             // a series running first
  const char* focusBefore;  // a control's name
  const char* key;
  // Rows that start a series leave this null, while both rows that stop one expect the focus in
  // EditTime.
  const char* focusAfter;  // null: not checked
  // JpegChosen describes the state after the key, not a change: Space on an already chosen jpeg
  // expects it too, just as Up from bmp does.
  KeyEffect effect;
};

// What a failing row's test prints of it.
inline void PrintTo(const KeyRow& row, std::ostream* out) { *out << row.what; }

// Every row starts with "Hide this window" unchecked, so that the window,
// and its focus, stay on screen through a shot.
inline const KeyRow kKeyRows[] = {
    {"Tab: edit to edit", false, false, "EditTime", "Tab", "EditCount", KeyEffect::None},
    {"Tab: edit to Start", false, false, "EditCount", "Tab", "ButtonStart", KeyEffect::None},
    {"Tab skips the disabled Stop", false, false, "ButtonStart", "Tab", "CheckBoxHide",
     KeyEffect::None},
    {"Tab: only the checked radio is a stop", false, false, "CheckBoxHide", "Tab", "RadioButton2",
     KeyEffect::None},
    {"Tab skips the disabled quality", false, false, "RadioButton2", "Tab", "Button1",
     KeyEffect::None},
    {"Tab wraps round", false, false, "Button1", "Tab", "EditTime", KeyEffect::None},
    {"Shift+Tab wraps round", false, false, "EditTime", "shift+Tab", "Button1", KeyEffect::None},
    {"Shift+Tab goes back", false, false, "Button1", "shift+Tab", "RadioButton2", KeyEffect::None},
    {"Shift+Tab from the radio to the check box", false, false, "RadioButton2", "shift+Tab",
     "CheckBoxHide", KeyEffect::None},
    {"Shift+Tab skips the disabled Stop", false, false, "CheckBoxHide", "shift+Tab", "ButtonStart",
     KeyEffect::None},
    {"Shift+Tab: Start to edit", false, false, "ButtonStart", "shift+Tab", "EditCount",
     KeyEffect::None},
    {"Shift+Tab: edit to edit", false, false, "EditCount", "shift+Tab", "EditTime",
     KeyEffect::None},
    {"Tab to jpeg when it is chosen", true, false, "CheckBoxHide", "Tab", "RadioButton1",
     KeyEffect::None},
    {"Tab to the enabled quality", true, false, "RadioButton1", "Tab", "EditJpegQuality",
     KeyEffect::None},
    {"Tab while running reaches Stop", false, true, "Button1", "Tab", "ButtonStop",
     KeyEffect::None},
    {"Right on a button wraps round", false, false, "Button1", "Right", "EditTime",
     KeyEffect::None},
    {"Down from the check box chooses jpeg", false, false, "CheckBoxHide", "Down", "RadioButton1",
     KeyEffect::JpegChosen},
    {"Left skips the disabled Stop", false, false, "CheckBoxHide", "Left", "ButtonStart",
     KeyEffect::None},
    {"Up from bmp chooses jpeg", false, false, "RadioButton2", "Up", "RadioButton1",
     KeyEffect::JpegChosen},
    {"Right from Start skips the disabled Stop", false, false, "ButtonStart", "Right",
     "CheckBoxHide", KeyEffect::None},
    {"Right in an edit moves the caret", false, false, "EditTime", "Right", "EditTime",
     KeyEffect::None},
    {"Enter in an edit starts a series", false, false, "EditTime", "Return", nullptr,
     KeyEffect::Started},
    {"Enter on the check box starts a series", false, false, "CheckBoxHide", "Return", nullptr,
     KeyEffect::Started},
    {"Enter in the quality field starts a series", true, false, "EditJpegQuality", "KP_Enter",
     nullptr, KeyEffect::Started},
    {"Enter on Get NOW takes a shot", false, false, "Button1", "Return", "Button1",
     KeyEffect::Shot},
    {"Enter while running stops", false, true, "CheckBoxHide", "Return", "EditTime",
     KeyEffect::Stopped},
    {"Enter on Get NOW while running takes a shot", false, true, "Button1", "Return", "Button1",
     KeyEffect::Shot},
    {"Esc while idle does nothing", false, false, "EditTime", "Escape", "EditTime",
     KeyEffect::None},
    {"Esc while running stops", false, true, "CheckBoxHide", "Escape", "EditTime",
     KeyEffect::Stopped},
    {"Space toggles the check box", false, false, "CheckBoxHide", "space", "CheckBoxHide",
     KeyEffect::HideToggled},
    {"Space on Get NOW takes a shot", false, false, "Button1", "space", nullptr, KeyEffect::Shot},
    {"Space on Start starts", false, false, "ButtonStart", "space", nullptr, KeyEffect::Started},
    {"Space on jpeg keeps it chosen", true, false, "RadioButton1", "space", "RadioButton1",
     KeyEffect::JpegChosen},
    {"Alt+G in an edit takes a shot", false, false, "EditTime", "alt+g", "EditTime",
     KeyEffect::Shot},
    {"Alt+G on the check box takes a shot", false, false, "CheckBoxHide", "alt+g", "CheckBoxHide",
     KeyEffect::Shot},
    {"G on the check box takes a shot", false, false, "CheckBoxHide", "g", nullptr,
     KeyEffect::Shot},
    {"G on a radio button takes a shot", false, false, "RadioButton2", "g", nullptr,
     KeyEffect::Shot},
    {"G in an edit is typed", false, false, "EditTime", "g", "EditTime", KeyEffect::Typed},
};

}  // namespace testing_support
