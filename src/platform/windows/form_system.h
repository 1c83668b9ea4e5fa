// The Windows part of a form: its window of the class KaploForm, the
// system's message font at the window's DPI (and its bold form), and the
// dialog keys, which IsDialogMessage handles on the window's behalf, but for
// the arrow keys and the buttons' letters.
#pragma once

#include <utility>
#include <vector>

#include "platform/form.h"
#include "platform/windows/win32.h"

namespace platform {

struct TForm::System {
  explicit System(TForm* form);
  ~System();

  // The fonts of the controls: the message font, and its bold form.
  HFONT Font(bool bold) const { return bold ? boldFont : font; }
  // A typed letter (Alt+letter, or a letter where the focus takes no text)
  // that is a push button's accelerator clicks that button and leaves the
  // focus where it is; false for any other letter, which the dialog keys
  // then handle (a label's letter moves the focus to its control).
  bool ClickButtonForLetter(wchar_t letter);
  // An arrow key on a button, the check box or a radio button moves the
  // focus along the tab order, tab stops not regarded (the system's dialog
  // keys would move it within a group instead); false for any other key.
  bool ArrowKey(const MSG& message);
  // A dialog key's command: IDOK clicks the default button, IDCANCEL the
  // cancel button, a control's id goes to that control.
  void Command(int id, int code);
  // WM_NEXTDLGCTL: the focus to the named control, or the next or previous tab stop.
  void NextControl(HWND target, bool named, bool previous);
  // The window moved to a monitor of another DPI: `suggested` is its new place.
  void DpiChanged(int newDpi, const RECT* suggested);
  // The controls placed in their tab order (the system's dialog keys follow
  // the windows' order).
  void ArrangeTabOrder();
  void MakeFonts();
  // The window's frame round the designed client area, at the DPI of the
  // monitor it lands on.
  void PlaceWindow();

  static LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

  TForm* form;
  HWND window = nullptr;
  int dpi = 96;
  HFONT font = nullptr;
  HFONT boldFont = nullptr;
  int left = 0, top = 0, clientWidth = 0, clientHeight = 0;
  bool shownOnce = false;
  bool activeWhenHidden = false;
  HWND focusWhenHidden = nullptr;
  HWND focusWhenInactive = nullptr;
  // Each field's label: placed just before the field among the windows, where
  // the system looks for the name of a control without a caption.
  std::vector<std::pair<TControl*, TControl*>> labelled;
};

}  // namespace platform
