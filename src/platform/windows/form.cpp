#include "platform/form.h"

#include <algorithm>

#include "platform/accelerator.h"
#include "platform/application.h"
#include "platform/errors.h"
#include "platform/windows/win32.h"
// After windows.h, which it builds on; for its declarations only, the
// functions are reached at run time from the system's folder.
#include <dwmapi.h>

namespace platform {

namespace {

constexpr wchar_t kFormClass[] = L"KaploForm";
constexpr DWORD kStyle = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX;
constexpr DWORD kExStyle = WS_EX_CONTROLPARENT;

HWND Window(void* handle) { return static_cast<HWND>(handle); }

// The desktop window manager's calls; both do nothing where it is missing.
void DisableTransitions(HWND window) {
  static auto* const set = SystemFunctionOf<decltype(DwmSetWindowAttribute)>(
      L"dwmapi.dll", "DwmSetWindowAttribute");
  if (set == nullptr) return;
  const BOOL noTransitions = TRUE;
  set(window, DWMWA_TRANSITIONS_FORCEDISABLED, &noTransitions, sizeof noTransitions);
}

void WaitForCompositor() {
  static auto* const flush = SystemFunctionOf<decltype(DwmFlush)>(L"dwmapi.dll", "DwmFlush");
  if (flush != nullptr) flush();
}

TForm* FormOf(HWND window) {
  return reinterpret_cast<TForm*>(GetWindowLongPtrW(window, GWLP_USERDATA));
}

}  // namespace

struct FormWindowProc {
  static LRESULT CALLBACK Handle(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_NCCREATE) {
      const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lParam);
      SetWindowLongPtrW(window, GWLP_USERDATA,
                        reinterpret_cast<LONG_PTR>(create->lpCreateParams));
    }
    TForm* form = FormOf(window);
    if (form == nullptr) return DefWindowProcW(window, message, wParam, lParam);
    switch (message) {
      case WM_COMMAND:
        form->Command(LOWORD(wParam), HIWORD(wParam));
        return 0;
      case WM_NEXTDLGCTL:
        form->NextControl(reinterpret_cast<void*>(wParam), LOWORD(lParam) != 0, wParam != 0);
        return 0;
      case WM_ACTIVATE:
        // As a dialog: the focus leaves with the window and comes back with it.
        if (LOWORD(wParam) == WA_INACTIVE) {
          const HWND focus = GetFocus();
          if (focus != nullptr && IsChild(window, focus)) form->focusWhenInactive_ = focus;
        } else if (form->focusWhenInactive_ != nullptr &&
                   IsWindow(Window(form->focusWhenInactive_))) {
          SetFocus(Window(form->focusWhenInactive_));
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
        if (Application->MainForm() == form) PostQuitMessage(0);
        form->window_ = nullptr;
        break;
      default:
        break;
    }
    return DefWindowProcW(window, message, wParam, lParam);
  }
};

namespace {

void RegisterFormClass() {
  static const bool registered = [] {
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof windowClass;
    windowClass.lpfnWndProc = FormWindowProc::Handle;
    windowClass.hInstance = GetModuleHandleW(nullptr);
    windowClass.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
    windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    windowClass.lpszClassName = kFormClass;
    windowClass.hIcon = LoadIconW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(1));
    return RegisterClassExW(&windowClass) != 0;
  }();
  if (!registered) throw EOutOfResources(LastSystemErrorText("Error creating window class"));
}

}  // namespace

TForm::TForm() {
  RegisterFormClass();
  window_ = CreateWindowExW(kExStyle, kFormClass, L"", kStyle, CW_USEDEFAULT, CW_USEDEFAULT, 0, 0,
                            nullptr, nullptr, GetModuleHandleW(nullptr), this);
  if (window_ == nullptr) throw EOutOfResources(LastSystemErrorText("Error creating window"));
  // Hidden is hidden at once: no fading window in a shot.
  DisableTransitions(Window(window_));
  dpi_ = static_cast<int>(GetDpiForWindow(Window(window_)));
  if (dpi_ <= 0) dpi_ = 96;
  MakeFonts();
}

TForm::~TForm() {
  owned_.clear();
  if (window_ != nullptr && IsWindow(Window(window_))) DestroyWindow(Window(window_));
  DeleteObject(static_cast<HFONT>(font_));
  DeleteObject(static_cast<HFONT>(boldFont_));
}

void TForm::MakeFonts() {
  NONCLIENTMETRICSW metrics{};
  metrics.cbSize = sizeof metrics;
  if (!SystemParametersInfoForDpi(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0,
                                  static_cast<UINT>(dpi_))) {
    SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0);
  }
  const HFONT oldFont = static_cast<HFONT>(font_);
  const HFONT oldBold = static_cast<HFONT>(boldFont_);
  font_ = CreateFontIndirectW(&metrics.lfMessageFont);
  metrics.lfMessageFont.lfWeight = FW_BOLD;
  boldFont_ = CreateFontIndirectW(&metrics.lfMessageFont);
  SendMessageW(Window(window_), WM_SETFONT, reinterpret_cast<WPARAM>(font_), FALSE);
  for (TControl* control : controls_) control->Rescale();
  if (oldFont != nullptr) DeleteObject(oldFont);
  if (oldBold != nullptr) DeleteObject(oldBold);
}

int TForm::Scaled(int designed) const { return MulDiv(designed, dpi_, 96); }

void TForm::SetCaption(const std::string& caption) {
  SetWindowTextW(Window(window_), Wide(caption).c_str());
}

std::string TForm::Caption() const {
  wchar_t text[256] = {};
  GetWindowTextW(Window(window_), text, 256);
  return Utf8(text);
}

void TForm::SetPosition(int left, int top) {
  left_ = left;
  top_ = top;
  PlaceWindow();
}

void TForm::SetClientSize(int width, int height) {
  clientWidth_ = width;
  clientHeight_ = height;
  PlaceWindow();
}

// The window's frame around the designed client area, at the DPI of the
// monitor it lands on.
void TForm::PlaceWindow() {
  SetWindowPos(Window(window_), nullptr, left_, top_, 0, 0,
               SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  const int dpi = static_cast<int>(GetDpiForWindow(Window(window_)));
  if (dpi > 0 && dpi != dpi_) {
    dpi_ = dpi;
    MakeFonts();
  }
  RECT frame{0, 0, Scaled(clientWidth_), Scaled(clientHeight_)};
  AdjustWindowRectExForDpi(&frame, kStyle, FALSE, kExStyle, static_cast<UINT>(dpi_));
  SetWindowPos(Window(window_), nullptr, 0, 0, frame.right - frame.left, frame.bottom - frame.top,
               SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void TForm::DpiChanged(int dpi, const void* suggested) {
  dpi_ = dpi;
  const auto* place = static_cast<const RECT*>(suggested);
  SetWindowPos(Window(window_), nullptr, place->left, place->top, place->right - place->left,
               place->bottom - place->top, SWP_NOZORDER | SWP_NOACTIVATE);
  MakeFonts();
}

void TForm::SetFont(const std::string&, int) {}

void TForm::SetIcon(const std::string&) {
  const HICON big = static_cast<HICON>(LoadImageW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(1),
                                                  IMAGE_ICON, GetSystemMetrics(SM_CXICON),
                                                  GetSystemMetrics(SM_CYICON), 0));
  const HICON small = static_cast<HICON>(
      LoadImageW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(1), IMAGE_ICON,
                 GetSystemMetrics(SM_CXSMICON), GetSystemMetrics(SM_CYSMICON), 0));
  if (big != nullptr) SendMessageW(Window(window_), WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(big));
  if (small != nullptr)
    SendMessageW(Window(window_), WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(small));
}

void TForm::AddControl(TControl* control) { controls_.push_back(control); }

// The system's dialog keys go by the windows' order: the controls of the tab
// order last and in that order, each run of radio buttons one group.
void TForm::ArrangeTabOrder() {
  std::vector<TControl*> ordered;
  for (TControl* control : controls_) {
    if (control->TabOrder() < 0) ordered.push_back(control);
  }
  std::vector<TControl*> tabbed;
  for (TControl* control : controls_) {
    if (control->TabOrder() >= 0) tabbed.push_back(control);
  }
  std::stable_sort(tabbed.begin(), tabbed.end(),
                   [](TControl* a, TControl* b) { return a->TabOrder() < b->TabOrder(); });
  ordered.insert(ordered.end(), tabbed.begin(), tabbed.end());
  HWND after = HWND_TOP;
  bool inRadioRun = false;
  for (TControl* control : ordered) {
    const HWND window = Window(control->Handle());
    SetWindowPos(window, after, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    after = window;
    const bool radio = control->ControlKind() == TControl::Kind::RadioButton;
    if (radio) {
      const LONG_PTR style = GetWindowLongPtrW(window, GWL_STYLE);
      SetWindowLongPtrW(window, GWL_STYLE, inRadioRun ? style & ~WS_GROUP : style | WS_GROUP);
    }
    inRadioRun = radio && control->TabOrder() >= 0;
  }
}

void TForm::Show() {
  if (!shownOnce_) {
    shownOnce_ = true;
    ArrangeTabOrder();
    ShowWindow(Window(window_), SW_SHOW);
    SetForegroundWindow(Window(window_));
    NextControl(nullptr, false, false);
    return;
  }
  ShowWindow(Window(window_), SW_SHOW);
}

void TForm::Hide() {
  activeWhenHidden_ = GetForegroundWindow() == Window(window_);
  const HWND focus = GetFocus();
  focusWhenHidden_ = focus != nullptr && IsChild(Window(window_), focus) ? focus : nullptr;
  ShowWindow(Window(window_), SW_HIDE);
}

bool TForm::Visible() const { return window_ != nullptr && IsWindowVisible(Window(window_)); }

void TForm::ShowAndBringToFront() {
  if (activeWhenHidden_) {
    ShowWindow(Window(window_), SW_SHOW);
    SetForegroundWindow(Window(window_));
    if (focusWhenHidden_ != nullptr && IsWindow(Window(focusWhenHidden_)) &&
        IsWindowEnabled(Window(focusWhenHidden_))) {
      SetFocus(Window(focusWhenHidden_));
    } else {
      NextControl(nullptr, false, false);
    }
    return;
  }
  ShowWindow(Window(window_), SW_SHOWNOACTIVATE);
  SetWindowPos(Window(window_), HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
}

void TForm::FlushWindowSystem() {
  GdiFlush();
  // The compositor has drawn the desktop without the window (fails, and
  // costs nothing, where there is no compositor).
  WaitForCompositor();
}

TControl* TForm::ActiveControl() const {
  const HWND focus = GetFocus();
  for (TControl* control : controls_) {
    if (Window(control->Handle()) == focus) return control;
  }
  return nullptr;
}

void TForm::Command(int id, int code) {
  if (id == IDOK) {
    ClickFirstEnabledButton(&TButton::Default);
    return;
  }
  if (id == IDCANCEL) {
    ClickFirstEnabledButton(&TButton::Cancel);
    return;
  }
  for (TControl* control : controls_) {
    if (control->Id() == id) {
      control->Notify(code);
      return;
    }
  }
}

bool TForm::ClickButtonForLetter(wchar_t letter) {
  if (letter > 0x7F) return false;
  for (TControl* control : controls_) {
    auto* button = dynamic_cast<TButton*>(control);
    if (button == nullptr || !CaptionAccelerates(button->Caption(), static_cast<char>(letter)))
      continue;
    if (button->Enabled() && button->Visible()) button->Click();
    return true;
  }
  return false;
}

void TForm::ClickFirstEnabledButton(bool (TButton::*flag)() const) {
  for (TControl* control : controls_) {
    auto* button = dynamic_cast<TButton*>(control);
    if (button != nullptr && (button->*flag)() && button->Enabled() && button->Visible()) {
      button->Click();
      return;
    }
  }
}

void TForm::NextControl(void* target, bool named, bool previous) {
  HWND next = nullptr;
  if (named) {
    next = Window(target);
  } else {
    HWND from = GetFocus();
    if (from == nullptr || !IsChild(Window(window_), from)) from = nullptr;
    next = GetNextDlgTabItem(Window(window_), from, previous ? TRUE : FALSE);
  }
  if (next != nullptr) SetFocus(next);
}

}  // namespace platform
