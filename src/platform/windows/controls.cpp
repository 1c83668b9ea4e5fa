#include "platform/controls.h"

#include <algorithm>

#include "platform/application.h"
#include "platform/form.h"
#include "platform/windows/win32.h"

namespace platform {

namespace {

HWND Window(void* handle) { return static_cast<HWND>(handle); }

// Control ids start above the dialog commands (IDOK, IDCANCEL, ...).
int NextId() {
  static int id = 1000;
  return id++;
}

void SetStyleBit(HWND window, LONG_PTR bit, bool on) {
  const LONG_PTR style = GetWindowLongPtrW(window, GWL_STYLE);
  SetWindowLongPtrW(window, GWL_STYLE, on ? style | bit : style & ~bit);
}

}  // namespace

TControl::TControl(TForm* owner, const std::string& name, const wchar_t* windowClass,
                   unsigned long style)
    : owner_(owner), name_(name), id_(NextId()) {
  window_ = CreateWindowExW(0, windowClass, L"", WS_CHILD | WS_VISIBLE | style, 0, 0, 0, 0,
                            Window(owner->Handle()),
                            reinterpret_cast<HMENU>(static_cast<INT_PTR>(id_)),
                            GetModuleHandleW(nullptr), nullptr);
  if (window_ == nullptr) throw EOutOfResources(LastSystemErrorText("Error creating window"));
  SendMessageW(Window(window_), WM_SETFONT, reinterpret_cast<WPARAM>(owner->Font(false)), FALSE);
  owner->AddControl(this);
}

TControl::~TControl() {
  if (IsWindow(Window(window_))) DestroyWindow(Window(window_));
}

bool TControl::Visible() const { return IsWindowVisible(Window(window_)) != FALSE; }
void TControl::SetVisible(bool visible) {
  ShowWindow(Window(window_), visible ? SW_SHOWNA : SW_HIDE);
}
bool TControl::Enabled() const { return IsWindowEnabled(Window(window_)) != FALSE; }

void TControl::SetEnabled(bool enabled) {
  const bool hadFocus = !enabled && Focused();
  EnableWindow(Window(window_), enabled);
  if (hadFocus) owner_->NextControl(nullptr, false, false);
}

void TControl::SetBounds(int left, int top, int width, int height) {
  left_ = left;
  top_ = top;
  width_ = width;
  height_ = height;
  Rescale();
}

void TControl::Rescale() {
  MoveWindow(Window(window_), owner_->Scaled(left_), owner_->Scaled(top_), owner_->Scaled(width_),
             owner_->Scaled(height_), TRUE);
  SendMessageW(Window(window_), WM_SETFONT, reinterpret_cast<WPARAM>(owner_->Font(false)), TRUE);
}

int TControl::PlacedLeft() const { return owner_->Scaled(left_); }
int TControl::PlacedRight() const { return owner_->Scaled(left_ + width_); }

void TControl::SetTabOrder(int order) {
  tabOrder_ = order;
  SetStyleBit(Window(window_), WS_TABSTOP, TabStop());
}

bool TControl::Focused() const { return GetFocus() == Window(window_); }
void TControl::SetFocus() { ::SetFocus(Window(window_)); }

void TControl::SetControlText(const std::string& text) {
  SetWindowTextW(Window(window_), Wide(text).c_str());
}

std::string TControl::ControlText() const {
  const int length = GetWindowTextLengthW(Window(window_));
  std::wstring text(static_cast<size_t>(length) + 1, L'\0');
  text.resize(static_cast<size_t>(GetWindowTextW(Window(window_), text.data(), length + 1)));
  return Utf8(text);
}

TLabel::TLabel(TForm* owner, const std::string& name)
    : TControl(owner, name, L"STATIC", SS_LEFT) {}

void TLabel::SetCaption(const std::string& caption) {
  caption_ = caption;
  SetControlText(caption);
  AutoSize();
}

void TLabel::SetAlignment(TAlignment alignment) {
  alignment_ = alignment;
  const HWND window = static_cast<HWND>(Handle());
  const LONG_PTR style = GetWindowLongPtrW(window, GWL_STYLE) & ~(SS_LEFT | SS_RIGHT | SS_CENTER);
  SetWindowLongPtrW(window, GWL_STYLE,
                    style | (alignment == TAlignment::taRightJustify ? SS_RIGHT : SS_LEFT));
  AutoSize();
}

void TLabel::SetBold(bool bold) {
  bold_ = bold;
  Rescale();
}

void TLabel::Rescale() {
  TControl::Rescale();
  SendMessageW(static_cast<HWND>(Handle()), WM_SETFONT,
               reinterpret_cast<WPARAM>(owner_->Font(bold_)), TRUE);
  AutoSize();
}

void TLabel::AutoSize() {
  const HWND window = static_cast<HWND>(Handle());
  const HDC dc = ::GetDC(window);
  if (dc == nullptr) return;
  const HGDIOBJ before = ::SelectObject(dc, static_cast<HFONT>(owner_->Font(bold_)));
  RECT text{0, 0, 0, 0};
  const std::wstring caption = Wide(caption_.empty() ? " " : caption_);
  DrawTextW(dc, caption.c_str(), static_cast<int>(caption.size()), &text,
            DT_CALCRECT | DT_SINGLELINE);
  ::SelectObject(dc, before);
  ::ReleaseDC(window, dc);
  // The designed height, or the font's line where that is taller.
  placedWidth_ = text.right;
  placedHeight_ = std::max<int>(owner_->Scaled(height_), text.bottom);
  naturalLeft_ = alignment_ == TAlignment::taRightJustify
                     ? owner_->Scaled(left_ + width_) - placedWidth_
                     : owner_->Scaled(left_);
  PlaceAt(naturalLeft_);
  owner_->ArrangeLineOf(this);
}

void TLabel::PlaceAt(int left) {
  placedLeft_ = left;
  const HWND window = static_cast<HWND>(Handle());
  MoveWindow(window, left, owner_->Scaled(top_), placedWidth_, placedHeight_, TRUE);
  InvalidateRect(window, nullptr, TRUE);
}

TEdit::TEdit(TForm* owner, const std::string& name)
    : TControl(owner, name, L"EDIT", ES_AUTOHSCROLL | WS_GROUP) {
  SetWindowLongPtrW(static_cast<HWND>(Handle()), GWL_EXSTYLE, WS_EX_CLIENTEDGE);
  SetWindowPos(static_cast<HWND>(Handle()), nullptr, 0, 0, 0, 0,
               SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_FRAMECHANGED);
}

TButton::TButton(TForm* owner, const std::string& name)
    : TControl(owner, name, L"BUTTON", BS_PUSHBUTTON | WS_GROUP) {}

void TButton::SetCaption(const std::string& caption) {
  caption_ = caption;
  SetControlText(caption);
}

void TButton::SetDefault(bool value) {
  default_ = value;
  SendMessageW(static_cast<HWND>(Handle()), BM_SETSTYLE,
               value ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON, TRUE);
}

void TButton::Click() {
  if (!Enabled()) return;
  if (OnClick) Application->Dispatch([this] { OnClick(this); });
}

void TButton::Notify(int code) {
  if (code == BN_CLICKED) Click();
}

TCheckBox::TCheckBox(TForm* owner, const std::string& name)
    : TControl(owner, name, L"BUTTON", BS_AUTOCHECKBOX | WS_GROUP) {}

void TCheckBox::SetCaption(const std::string& caption) {
  caption_ = caption;
  SetControlText(caption);
  Rescale();
}

void TCheckBox::Rescale() {
  TControl::Rescale();
  const HWND window = static_cast<HWND>(Handle());
  const HDC dc = ::GetDC(window);
  if (dc == nullptr) return;
  const HGDIOBJ before = ::SelectObject(dc, static_cast<HFONT>(owner_->Font(false)));
  RECT text{0, 0, 0, 0};
  const std::wstring caption = Wide(caption_);
  DrawTextW(dc, caption.c_str(), static_cast<int>(caption.size()), &text,
            DT_CALCRECT | DT_SINGLELINE);
  ::SelectObject(dc, before);
  ::ReleaseDC(window, dc);
  const UINT dpi = static_cast<UINT>(owner_->Dpi());
  const int needed = text.right + GetSystemMetricsForDpi(SM_CXMENUCHECK, dpi) +
                     4 * GetSystemMetricsForDpi(SM_CXEDGE, dpi);
  if (needed > owner_->Scaled(width_)) {
    MoveWindow(window, owner_->Scaled(left_), owner_->Scaled(top_), needed, owner_->Scaled(height_),
               TRUE);
  }
}

bool TCheckBox::Checked() const {
  return SendMessageW(static_cast<HWND>(Handle()), BM_GETCHECK, 0, 0) == BST_CHECKED;
}

void TCheckBox::SetChecked(bool checked) {
  SendMessageW(static_cast<HWND>(Handle()), BM_SETCHECK, checked ? BST_CHECKED : BST_UNCHECKED, 0);
}

TRadioButton::TRadioButton(TForm* owner, const std::string& name)
    : TControl(owner, name, L"BUTTON", BS_AUTORADIOBUTTON) {}

void TRadioButton::SetCaption(const std::string& caption) {
  caption_ = caption;
  SetControlText(caption);
}

bool TRadioButton::Checked() const {
  return SendMessageW(static_cast<HWND>(Handle()), BM_GETCHECK, 0, 0) == BST_CHECKED;
}

void TRadioButton::SetChecked(bool checked) {
  SendMessageW(static_cast<HWND>(Handle()), BM_SETCHECK, checked ? BST_CHECKED : BST_UNCHECKED, 0);
  Notify(BN_CLICKED);
}

// The form's radio buttons are one group: the one turning checked unchecks
// the others first, becomes the group's tab stop, and only then says so.
void TRadioButton::Notify(int code) {
  if (code != BN_CLICKED) return;
  const bool checked = Checked();
  if (checked == wasChecked_) return;
  wasChecked_ = checked;
  SetTabOrder(TabOrder());
  if (!checked) return;
  for (TControl* control : owner_->Controls()) {
    auto* other = dynamic_cast<TRadioButton*>(control);
    if (other == nullptr || other == this || !other->wasChecked_) continue;
    SendMessageW(static_cast<HWND>(other->Handle()), BM_SETCHECK, BST_UNCHECKED, 0);
    other->Notify(BN_CLICKED);
  }
  if (OnClick) Application->Dispatch([this] { OnClick(this); });
}

TBevel::TBevel(TForm* owner, const std::string& name)
    : TControl(owner, name, L"STATIC", SS_ETCHEDFRAME) {}

}  // namespace platform
