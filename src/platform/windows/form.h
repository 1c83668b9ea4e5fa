// A top-level form on the system's own window: a fixed-size window holding
// the standard controls, with the keys of a dialog (IsDialogMessage: Tab,
// Shift+Tab, arrows, Enter, Esc, Alt+letter). Laid out at 96 DPI and scaled
// with its monitor's DPI.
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
  // The system's message font stands for every designed font.
  void SetFont(const std::string& family, int pixelHeight);
  // The program's own icon (the executable's first icon resource).
  void SetIcon(const std::string& resourcePath);
  void Show();
  void Hide();
  bool Visible() const;
  // Shows the window again above the others; it takes the keyboard only if it
  // had it when it was hidden, never from another application.
  void ShowAndBringToFront();
  // Waits until the system has carried out what was asked of it so far (a
  // hidden window is off the screen), without processing any message.
  void FlushWindowSystem();
  TControl* ActiveControl() const;
  const std::vector<TControl*>& Controls() const { return controls_; }

  // The system's window (an HWND), and its DPI.
  void* Handle() const { return window_; }
  int Dpi() const { return dpi_; }
  // A designed length at the form's DPI.
  int Scaled(int designed) const;
  // The fonts of the controls (HFONT): the message font, and its bold form.
  void* Font(bool bold) const { return bold ? boldFont_ : font_; }

  void AddControl(TControl* control);
  // A dialog key's command: IDOK clicks the default button, IDCANCEL the
  // cancel button, a control's id goes to that control.
  void Command(int id, int code);
  // A typed letter (Alt+letter, or a letter where the focus takes no text)
  // that is a push button's accelerator clicks that button and leaves the
  // focus where it is; false for any other letter, which the dialog keys
  // then handle (a label's letter moves the focus to its control).
  bool ClickButtonForLetter(wchar_t letter);
  // WM_NEXTDLGCTL: the focus to the named control, or the next or previous tab stop.
  void NextControl(void* target, bool named, bool previous);
  // The window moved to a monitor of another DPI: `suggested` is its new
  // place (a RECT).
  void DpiChanged(int dpi, const void* suggested);
  // The controls placed in their tab order (the system's dialog keys follow
  // the windows' order).
  void ArrangeTabOrder();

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
  void MakeFonts();
  void PlaceWindow();
  // Clicks the first enabled button with the flag (Default or Cancel) set.
  void ClickFirstEnabledButton(bool (TButton::*flag)() const);

  void* window_ = nullptr;
  int dpi_ = 96;
  void* font_ = nullptr;
  void* boldFont_ = nullptr;
  int left_ = 0, top_ = 0, clientWidth_ = 0, clientHeight_ = 0;
  std::vector<TControl*> controls_;
  std::vector<std::unique_ptr<TObject>> owned_;
  struct Line {
    std::vector<TLabel*> labels;
    TControl* frame;
  };
  std::vector<Line> lines_;
  bool shownOnce_ = false;
  bool activeWhenHidden_ = false;
  void* focusWhenHidden_ = nullptr;
  void* focusWhenInactive_ = nullptr;

  friend struct FormWindowProc;
};

}  // namespace platform
