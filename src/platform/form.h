// A top-level form: a fixed-size window holding the standard controls, with
// the keys of a dialog (Tab, Shift+Tab, arrows, Enter, Esc, Alt+letter). One
// public face on every system; the system's own window, fonts and dialog keys
// are the form's System part, declared and made in the system's own files.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/controls.h"

namespace platform {

class TForm : public TObject {
 public:
  TForm();
  ~TForm() override;
  TForm(const TForm&) = delete;
  TForm& operator=(const TForm&) = delete;

  void SetCaption(const std::string& caption);
  std::string Caption() const;
  // The designed place of the window and the size of its client area.
  void SetPosition(int left, int top);
  void SetClientSize(int width, int height);
  // The form's font by family and pixel height. On Windows the system's
  // message font stands for every designed font; on Linux, where the family
  // is missing, a face of the same widths or the desktop's sans-serif.
  void SetFont(const std::string& family, int pixelHeight);
  // The program's own icon.
  void SetIcon(const std::string& resourcePath);

  void Show();
  void Hide();
  bool Visible() const;
  // Shows the window again above the others; it takes the keyboard only if it
  // had it when it was hidden, never from another application.
  void ShowAndBringToFront();
  // Waits until the window system has carried out what was asked of it so far
  // (a hidden window is off the screen), without processing any message.
  // Gives whether it told that the screen holds nothing of a hidden window
  // any more; where it did not, the screen may still need a moment to
  // repaint.
  bool FlushWindowSystem();

  // The control that has the keyboard focus, if any.
  TControl* ActiveControl() const;
  // The controls that take the focus, in their tab order.
  std::vector<TControl*> TabSequence() const;
  // The enabled, visible control after (or before) `from` in the tab order,
  // round the end; from null, the first (or last). Only tab stops where
  // `tabStopsOnly`. Null where there is none.
  TControl* NextInTabOrder(TControl* from, bool forward, bool tabStopsOnly) const;
  // An arrow key on a button, the check box or a radio button: the focus to
  // the next (Right, Down) or previous (Left, Up) enabled control of the tab
  // order, tab stops not regarded; a radio button reached so is chosen.
  // False, with nothing done, where the focus is elsewhere (an edit moves
  // its caret).
  bool MoveFocusByArrow(TControl* focused, bool forward);
  // Clicks the first enabled, visible button with the flag set: Default for
  // Enter, Cancel for Esc.
  void ClickFirstEnabledButton(bool (TButton::*flag)() const);
  const std::vector<TControl*>& Controls() const { return controls_; }
  void AddControl(TControl* control) { controls_.push_back(control); }

  // A designed length at the form's DPI (on Linux Qt scales the whole
  // window itself: the designed length).
  int Scaled(int designed) const;
  NativeWindow Native() const;

  // A label of a line changed its width or natural place.
  void ArrangeLineOf(const TLabel* label);

  // What a screen reader is told of the controls beyond their own captions.
  // `label` names the field `control` (the label before it, as a dialog's).
  void SetLabelFor(TLabel* label, TControl* control);
  // The controls in `frame` are one group, of the name `name`.
  void SetGroup(TControl* frame, const std::string& name, const std::vector<TControl*>& members);
  // The line of labels in `frame` (given by SetLine) is one text, read whole
  // in its order on the screen and announced whenever it changes.
  void ReadLineAsOne(TControl* frame);

  // The system's own part: its window, fonts and dialog keys.
  struct System;
  System& OwnSystem() const { return *system_; }

 protected:
  // Handed over to the form, which deletes them with itself.
  template <class Control>
  Control* Own(Control* control) {
    owned_.emplace_back(control);
    return control;
  }
  // Labels that follow one another on a line inside a frame, left to right:
  // placed from their text's measured width now and whenever one of them
  // changes, so that none overlaps the next or leaves the frame.
  void SetLine(std::vector<TLabel*> labels, TControl* frame);

 private:
  struct Line {
    std::vector<TLabel*> labels;
    TControl* frame;
    bool readAsOne = false;
  };
  // The labels of a line read as one taken into its frame, where the system
  // presents a frame's controls as its own (Qt).
  void GatherLine(const std::vector<TLabel*>& labels, TControl* frame);
  // The whole text of a line read as one, for the system to tell.
  void SayLine(TControl* frame, const std::string& text);
  std::vector<TControl*> controls_;
  // Deleted first of all (the form's destructor clears it), while the
  // system's window still stands.
  std::vector<std::unique_ptr<TObject>> owned_;
  std::vector<Line> lines_;
  std::unique_ptr<System> system_;
};

}  // namespace platform
