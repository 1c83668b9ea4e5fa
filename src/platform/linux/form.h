// A top-level form: a fixed-size tool window holding controls, with the
// standard dialog keys (Tab, arrows, Enter, Esc, accelerators).
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/controls.h"

class QWidget;

namespace platform {

class FormWindow;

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
  // The form's font by family and pixel height; where the family is missing
  // the desktop's sans-serif stands in at the same size.
  void SetFont(const std::string& family, int pixelHeight);
  void SetIcon(const std::string& resourcePath);

  void Show();
  void Hide();
  bool Visible() const;
  // Shows the window again above the others; it takes the keyboard only if it
  // had it when it was hidden, never from another application.
  void ShowAndBringToFront();
  // Waits until the window system has carried out what was asked of it so far
  // (a hidden window is off the screen), without processing any message.
  void FlushWindowSystem();

  // The control that has the keyboard focus, if any.
  TControl* ActiveControl() const;
  const std::vector<TControl*>& Controls() const { return controls_; }

  // A dialog key pressed while `focused` (null: the form itself) had the
  // focus; false when the key is not one the form handles.
  bool DialogKey(TControl* focused, int key, bool shift, bool alt, bool control);

  QWidget* Window() const;
  // A designed length on the form (Qt scales the whole window with the
  // screen's DPI itself).
  int Scaled(int designed) const { return designed; }
  void AddControl(TControl* control) { controls_.push_back(control); }

 protected:
  // Labels that follow one another on a line inside a frame, left to right:
  // placed from their text's measured width now and whenever one of them
  // changes, so that none overlaps the next or leaves the frame.
  void SetLine(std::vector<TLabel*> labels, TControl* frame);

 public:
  // A label of a line changed its width or natural place.
  void ArrangeLineOf(const TLabel* label);

 protected:
  // Handed over to the form, which deletes them with itself.
  template <class Control>
  Control* Own(Control* control) {
    owned_.emplace_back(control);
    return control;
  }

 private:
  friend class FormWindow;
  std::vector<TControl*> TabSequence() const;
  TControl* NextInTabOrder(TControl* from, bool forward, bool tabStopsOnly) const;
  TControl* ControlForAccelerator(char letter) const;
  // Clicks the first enabled button with the flag (Default or Cancel) set.
  void ClickFirstEnabledButton(bool (TButton::*flag)() const);
  void FocusFirstTabStop();

  FormWindow* window_;
  std::vector<TControl*> controls_;
  std::vector<std::unique_ptr<TObject>> owned_;
  struct Line {
    std::vector<TLabel*> labels;
    TControl* frame;
  };
  std::vector<Line> lines_;
  bool shownOnce_ = false;
  bool activeWhenHidden_ = false;
};

}  // namespace platform
