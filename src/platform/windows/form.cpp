/*
 * Runs a form as one native window that behaves like a dialog. The System constructor creates the
 * window and passes itself along, so WindowProc can find it again and hand commands, focus moves
 * and DPI changes to its methods. The public TForm calls mostly record wishes or window state in
 * System and then act on the handle. Sizes and fonts follow the one dpi field, so each change to
 * it is followed by MakeFonts, which also rescales the controls. Controls and label pairs belong
 * in place before the first Show, since that call settles the window order the dialog keys follow.
 */
#include "platform/form.h"

#include <algorithm>

#include "platform/accelerator.h"
#include "platform/application.h"
#include "platform/errors.h"
#include "platform/windows/form_system.h"
#include "platform/windows/win32.h"
// After windows.h, which it builds on; for its declarations only, the
// functions are reached at run time from the system's folder.
#include <dwmapi.h>

namespace platform {

namespace {

constexpr wchar_t kFormClass[] = L"KaploForm";
// No sizing border and no maximize box, so the user can't resize the form. PlaceWindow computes
// the frame from these same constants; a style added at creation alone would make the client area
// come out wrong.
constexpr DWORD kStyle = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX;
constexpr DWORD kExStyle = WS_EX_CONTROLPARENT;

// The desktop window manager's calls; both do nothing where it is missing.
void DisableTransitions(HWND window) {
  // Static, so the lookup runs once and a null result is remembered too.
  static auto* const set =
      SystemFunctionOf<decltype(DwmSetWindowAttribute)>(L"dwmapi.dll", "DwmSetWindowAttribute");
  if (set == nullptr) return;
  const BOOL noTransitions = TRUE;
  set(window, DWMWA_TRANSITIONS_FORCEDISABLED, &noTransitions, sizeof noTransitions);
}

void WaitForCompositor() {
  static auto* const flush = SystemFunctionOf<decltype(DwmFlush)>(L"dwmapi.dll", "DwmFlush");
  if (flush != nullptr) flush();
}

// Null until WM_NCCREATE has stored the pointer; Windows sends a top-level window WM_GETMINMAXINFO
// even before that, hence the null check in WindowProc.
TForm::System* FormOf(HWND window) {
  return reinterpret_cast<TForm::System*>(GetWindowLongPtrW(window, GWLP_USERDATA));
}

}  // namespace

LRESULT CALLBACK TForm::System::WindowProc(HWND window, UINT message, WPARAM wParam,
                                           LPARAM lParam) {
  // The pointer is the `this` given to CreateWindowExW. Messages sent during creation already
  // reach the System object while its `window` member is still null, so handlers for them must use
  // the `window` parameter.
  if (message == WM_NCCREATE) {
    const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lParam);
    SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
  }
  System* form = FormOf(window);
  if (form == nullptr) return DefWindowProcW(window, message, wParam, lParam);
  switch (message) {
    case WM_COMMAND:
      form->Command(LOWORD(wParam), HIWORD(wParam));
      return 0;
    case WM_NEXTDLGCTL:
      // A nonzero low word of lParam means wParam is the window to focus; otherwise a nonzero
      // wParam asks for the previous stop. With a handle given, the third argument is true as
      // well, but NextControl ignores it then.
      form->NextControl(reinterpret_cast<HWND>(wParam), LOWORD(lParam) != 0, wParam != 0);
      return 0;
    case WM_ACTIVATE:
      // As a dialog: the focus leaves with the window and comes back with it.
      if (LOWORD(wParam) == WA_INACTIVE) {
        const HWND focus = GetFocus();
        if (focus != nullptr && IsChild(window, focus)) form->focusWhenInactive = focus;
      } else if (form->focusWhenInactive != nullptr && IsWindow(form->focusWhenInactive)) {
        SetFocus(form->focusWhenInactive);
        // Returning here keeps DefWindowProcW from setting the focus to the form's own window,
        // which would undo the line above.
        return 0;
      }
      break;
    case WM_DPICHANGED:
      form->DpiChanged(LOWORD(wParam), reinterpret_cast<const RECT*>(lParam));
      return 0;
    case WM_CLOSE:
      DestroyWindow(window);
      return 0;
    case WM_DESTROY:
      if (Application->MainForm() == form->form) PostQuitMessage(0);
      // Cleared so that the destructor doesn't destroy the window a second time when it was closed
      // first.
      form->window = nullptr;
      break;
    default:
      break;
  }
  return DefWindowProcW(window, message, wParam, lParam);
}

namespace {

void RegisterFormClass() {
  // Runs once for the process, at the first form. A failure is remembered as well, so every later
  // form throws too.
  static const bool registered = [] {
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof windowClass;
    windowClass.lpfnWndProc = TForm::System::WindowProc;
    windowClass.hInstance = GetModuleHandleW(nullptr);
    windowClass.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
    // A system colour stands in for a class brush as its index plus one, so that index 0 differs
    // from no brush.
    windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    windowClass.lpszClassName = kFormClass;
    windowClass.hIcon = LoadIconW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(1));
    return RegisterClassExW(&windowClass) != 0;
  }();
  if (!registered) throw EOutOfResources(LastSystemErrorText("Error creating window class"));
}

}  // namespace

TForm::System::System(TForm* owner) : form(owner) {
  RegisterFormClass();
  // Created with no size; PlaceWindow gives it one once the position or client size is set.
  window = CreateWindowExW(kExStyle, kFormClass, L"", kStyle, CW_USEDEFAULT, CW_USEDEFAULT, 0, 0,
                           nullptr, nullptr, GetModuleHandleW(nullptr), this);
  if (window == nullptr) throw EOutOfResources(LastSystemErrorText("Error creating window"));
  // Hidden is hidden at once: no fading window in a shot.
  DisableTransitions(window);
  dpi = static_cast<int>(GetDpiForWindow(window));
  if (dpi <= 0) dpi = 96;
  MakeFonts();
}

TForm::System::~System() {
  // The window goes before the fonts, because its child controls may still be using them.
  if (window != nullptr && IsWindow(window)) DestroyWindow(window);
  DeleteObject(font);
  DeleteObject(boldFont);
}

TForm::TForm() : system_(std::make_unique<System>(this)) {}

// Clearing in the body deletes the owned objects while system_ and its window still exist; the
// members themselves are destroyed only afterwards.
TForm::~TForm() { owned_.clear(); }

void TForm::System::MakeFonts() {
  NONCLIENTMETRICSW metrics{};
  metrics.cbSize = sizeof metrics;
  if (!SystemParametersInfoForDpi(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0,
                                  static_cast<UINT>(dpi))) {
    SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0);
  }
  // The old fonts are kept until the controls have been rescaled, so that none is deleted while a
  // control still draws with it.
  const HFONT oldFont = font;
  const HFONT oldBold = boldFont;
  font = CreateFontIndirectW(&metrics.lfMessageFont);
  metrics.lfMessageFont.lfWeight = FW_BOLD;
  boldFont = CreateFontIndirectW(&metrics.lfMessageFont);
  SendMessageW(window, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
  for (TControl* control : form->controls_) control->Rescale();
  if (oldFont != nullptr) DeleteObject(oldFont);
  if (oldBold != nullptr) DeleteObject(oldBold);
}

NativeWindow TForm::Native() const { return system_->window; }

// MulDiv rounds to the nearest whole pixel: 75 at 120 DPI is 93.75 and gives 94.
int TForm::Scaled(int designed) const { return MulDiv(designed, system_->dpi, 96); }

void TForm::SetCaption(const std::string& caption) {
  SetWindowTextW(system_->window, Wide(caption).c_str());
}

std::string TForm::Caption() const {
  // A caption longer than 255 UTF-16 units comes back cut off.
  wchar_t text[256] = {};
  GetWindowTextW(system_->window, text, 256);
  return Utf8(text);
}

void TForm::SetPosition(int left, int top) {
  system_->left = left;
  system_->top = top;
  system_->PlaceWindow();
}

void TForm::SetClientSize(int width, int height) {
  system_->clientWidth = width;
  system_->clientHeight = height;
  system_->PlaceWindow();
}

void TForm::System::PlaceWindow() {
  // Moves first, since the landing monitor decides the DPI that the size depends on. left and top
  // are used unscaled, unlike the client size. If the move already brought a WM_DPICHANGED, dpi
  // matches below and the fonts aren't made twice.
  SetWindowPos(window, nullptr, left, top, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  const int landed = static_cast<int>(GetDpiForWindow(window));
  if (landed > 0 && landed != dpi) {
    dpi = landed;
    MakeFonts();
  }
  // At 144 DPI a designed 400 by 300 becomes 600 by 450. The adjustment then moves left and top
  // below zero to make room for the frame, so the outer size is right minus left and bottom minus
  // top.
  RECT frame{0, 0, form->Scaled(clientWidth), form->Scaled(clientHeight)};
  AdjustWindowRectExForDpi(&frame, kStyle, FALSE, kExStyle, static_cast<UINT>(dpi));
  SetWindowPos(window, nullptr, 0, 0, frame.right - frame.left, frame.bottom - frame.top,
               SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void TForm::System::DpiChanged(int newDpi, const RECT* suggested) {
  // Stored first, because MakeFonts picks its font size by it and Scaled reads it.
  dpi = newDpi;
  SetWindowPos(window, nullptr, suggested->left, suggested->top, suggested->right - suggested->left,
               suggested->bottom - suggested->top, SWP_NOZORDER | SWP_NOACTIVATE);
  MakeFonts();
}

void TForm::SetFont(const std::string&, int) {}

void TForm::SetIcon(const std::string&) {
  const HICON big =
      static_cast<HICON>(LoadImageW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(1), IMAGE_ICON,
                                    GetSystemMetrics(SM_CXICON), GetSystemMetrics(SM_CYICON), 0));
  const HICON small = static_cast<HICON>(LoadImageW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(1),
                                                    IMAGE_ICON, GetSystemMetrics(SM_CXSMICON),
                                                    GetSystemMetrics(SM_CYSMICON), 0));
  // If an icon can't be loaded, the one from the window class stays.
  if (big != nullptr)
    SendMessageW(system_->window, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(big));
  if (small != nullptr)
    SendMessageW(system_->window, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(small));
}

// The system's dialog keys go by the windows' order: the controls of the tab
// order last and in that order, each run of radio buttons one group. A
// field's label stands just before the field, where the system (and a
// screen reader through it) looks for the field's name, as in a dialog.
void TForm::System::ArrangeTabOrder() {
  const auto labelOf = [this](const TControl* control) -> TControl* {
    for (const auto& [label, field] : labelled) {
      if (field == control) return label;
    }
    return nullptr;
  };
  const auto isLabel = [this](const TControl* control) {
    for (const auto& pair : labelled) {
      if (pair.first == control) return true;
    }
    return false;
  };
  std::vector<TControl*> ordered;
  // Controls outside the tab order come first. A field's label is held back here, to be placed
  // directly before its field in the next loop.
  for (TControl* control : form->controls_) {
    if (control->TabOrder() < 0 && !isLabel(control)) ordered.push_back(control);
  }
  for (TControl* control : form->TabSequence()) {
    if (TControl* label = labelOf(control)) ordered.push_back(label);
    ordered.push_back(control);
  }
  // Each window goes behind the one before it, so the final order from the top down equals
  // `ordered`.
  HWND after = HWND_TOP;
  bool inRadioRun = false;
  for (TControl* control : ordered) {
    const HWND child = control->Native();
    SetWindowPos(child, after, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    after = child;
    const bool radio = control->ControlKind() == TControl::Kind::RadioButton;
    if (radio) {
      const LONG_PTR style = GetWindowLongPtrW(child, GWL_STYLE);
      // The first radio button of a run gets WS_GROUP and the rest lose it. For an edit, radio A,
      // radio B and a button, A starts the group and B joins it. Anything between two radio
      // buttons, a label included, ends the run, and so does a radio button outside the tab order.
      SetWindowLongPtrW(child, GWL_STYLE, inRadioRun ? style & ~WS_GROUP : style | WS_GROUP);
    }
    inRadioRun = radio && control->TabOrder() >= 0;
  }
}

bool TForm::System::ArrowKey(const MSG& message) {
  if (message.message != WM_KEYDOWN) return false;
  const WPARAM key = message.wParam;
  if (key != VK_LEFT && key != VK_RIGHT && key != VK_UP && key != VK_DOWN) return false;
  // With Alt or Ctrl held the key is left to others.
  if (GetKeyState(VK_MENU) < 0 || GetKeyState(VK_CONTROL) < 0) return false;
  return form->MoveFocusByArrow(form->ActiveControl(), key == VK_RIGHT || key == VK_DOWN);
}

void TForm::Show() {
  System& own = *system_;
  if (!own.shownOnce) {
    own.shownOnce = true;
    own.ArrangeTabOrder();
    ShowWindow(own.window, SW_SHOW);
    SetForegroundWindow(own.window);
    // Needs the order arranged above: with no child focused, it picks the first tab stop in window
    // order.
    own.NextControl(nullptr, false, false);
    return;
  }
  ShowWindow(own.window, SW_SHOW);
}

void TForm::Hide() {
  System& own = *system_;
  // Activation and focus are read before hiding, because hiding the window takes both away.
  // ShowAndBringToFront restores them from here.
  own.activeWhenHidden = GetForegroundWindow() == own.window;
  const HWND focus = GetFocus();
  own.focusWhenHidden = focus != nullptr && IsChild(own.window, focus) ? focus : nullptr;
  ShowWindow(own.window, SW_HIDE);
}

bool TForm::Visible() const {
  return system_->window != nullptr && IsWindowVisible(system_->window);
}

void TForm::ShowAndBringToFront() {
  System& own = *system_;
  if (own.activeWhenHidden) {
    ShowWindow(own.window, SW_SHOW);
    SetForegroundWindow(own.window);
    // The control may have been destroyed or disabled while the form was hidden; the focus then
    // goes to a tab stop instead.
    if (own.focusWhenHidden != nullptr && IsWindow(own.focusWhenHidden) &&
        IsWindowEnabled(own.focusWhenHidden)) {
      SetFocus(own.focusWhenHidden);
    } else {
      own.NextControl(nullptr, false, false);
    }
    return;
  }
  ShowWindow(own.window, SW_SHOWNOACTIVATE);
  SetWindowPos(own.window, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
}

bool TForm::FlushWindowSystem() {
  // Sends off the drawing calls this thread has batched, before the wait for the compositor.
  GdiFlush();
  // The compositor has drawn the desktop without the window (fails, and
  // costs nothing, where there is no compositor). The windows below may
  // still be repainting.
  WaitForCompositor();
  return false;
}

TControl* TForm::ActiveControl() const {
  const HWND focus = GetFocus();
  for (TControl* control : controls_) {
    if (control->Native() == focus) return control;
  }
  return nullptr;
}

void TForm::System::Command(int id, int code) {
  // IDOK and IDCANCEL are tested first, so a control with either of those ids would never be
  // notified.
  if (id == IDOK) {
    form->ClickFirstEnabledButton(&TButton::Default);
    return;
  }
  if (id == IDCANCEL) {
    form->ClickFirstEnabledButton(&TButton::Cancel);
    return;
  }
  for (TControl* control : form->controls_) {
    if (GetDlgCtrlID(control->Native()) == id) {
      control->Notify(code);
      return;
    }
  }
}

bool TForm::System::ClickButtonForLetter(wchar_t letter) {
  // Without this check the cast to char below would fold other letters onto ASCII: U+0141 would
  // become 0x41, an A.
  if (letter > 0x7F) return false;
  for (TControl* control : form->controls_) {
    auto* button = dynamic_cast<TButton*>(control);
    if (button == nullptr || !CaptionAccelerates(button->Caption(), static_cast<char>(letter)))
      continue;
    // A disabled or hidden button still uses up its letter: nothing is clicked, yet true keeps the
    // dialog keys from acting on it. The first matching button decides.
    if (button->Enabled() && button->Visible()) button->Click();
    return true;
  }
  return false;
}

void TForm::System::NextControl(HWND target, bool named, bool previous) {
  HWND next = nullptr;
  if (named) {
    next = target;
  } else {
    HWND from = GetFocus();
    // A null start makes GetNextDlgTabItem begin at the first tab stop, or at the last when going
    // backwards.
    if (from == nullptr || !IsChild(window, from)) from = nullptr;
    next = GetNextDlgTabItem(window, from, previous ? TRUE : FALSE);
  }
  if (next != nullptr) SetFocus(next);
}

}  // namespace platform

namespace platform {

void TForm::SetLabelFor(TLabel* label, TControl* control) {
  // ArrangeTabOrder reads these pairs, and Show runs it the first time only, so a pair added later
  // doesn't move its label by itself.
  system_->labelled.emplace_back(label, control);
}

// A frame's text is not drawn (an etched frame draws none), yet it is the
// name the system gives the frame.
void TForm::SetGroup(TControl* frame, const std::string& name, const std::vector<TControl*>&) {
  SetWindowTextW(frame->Native(), Wide(name).c_str());
}

void TForm::GatherLine(const std::vector<TLabel*>&, TControl*) {}

// The system tells a screen reader of the changed name itself.
void TForm::SayLine(TControl* frame, const std::string& text) {
  SetWindowTextW(frame->Native(), Wide(text).c_str());
}

}  // namespace platform
