/*
 * Wraps the system's static, edit and button windows as controls of a form. Constructors make a
 * child window of the form's window, which must therefore exist first, and register the control
 * with the form. Positions are kept in design units and turned into pixels by Rescale, so a change
 * of bounds or scale goes through it, and labels and check boxes then refit themselves to their
 * text. Text, check marks, focus and visibility are read back from the window itself. Clicks reach
 * OnClick through the application's Dispatch, which reports what a handler throws.
 */
#include "platform/controls.h"

#include <algorithm>

#include "platform/application.h"
#include "platform/form.h"
#include "platform/owned_dc.h"
#include "platform/windows/form_system.h"
#include "platform/windows/win32.h"

namespace platform {

namespace {

// Control ids start above the dialog commands (IDOK, IDCANCEL, ...).
int NextId() {
  // Counts up for the life of the process, so an id is not handed out again after its control is
  // gone.
  static int id = 1000;
  return id++;
}

void SetStyleBit(HWND window, LONG_PTR bit, bool on) {
  const LONG_PTR style = GetWindowLongPtrW(window, GWL_STYLE);
  SetWindowLongPtrW(window, GWL_STYLE, on ? style | bit : style & ~bit);
}

// A child window of the form, with the form's font and the next id.
HWND MakeControl(TForm* owner, const wchar_t* windowClass, unsigned long style) {
  // The window starts with no size and stays unseen until its bounds are set. For a child window
  // the menu argument carries the control's id.
  const HWND window = CreateWindowExW(
      0, windowClass, L"", WS_CHILD | WS_VISIBLE | style, 0, 0, 0, 0, owner->Native(),
      reinterpret_cast<HMENU>(static_cast<INT_PTR>(NextId())), GetModuleHandleW(nullptr), nullptr);
  if (window == nullptr) throw EOutOfResources(LastSystemErrorText("Error creating window"));
  SendMessageW(window, WM_SETFONT, reinterpret_cast<WPARAM>(owner->OwnSystem().Font(false)),
               FALSE);
  return window;
}

void SetWindowText8(HWND window, const std::string& text) {
  SetWindowTextW(window, Wide(text).c_str());
}

std::string WindowText8(HWND window) {
  const int length = GetWindowTextLengthW(window);
  // One character more than the length, for the terminating null the system writes; the resize
  // then cuts to what was really copied.
  std::wstring text(static_cast<size_t>(length) + 1, L'\0');
  text.resize(static_cast<size_t>(GetWindowTextW(window, text.data(), length + 1)));
  return Utf8(text);
}

// The width of a text in the form's font.
int TextWidth(TForm* owner, HWND window, const std::string& text, bool bold, int* height) {
  // Without a device context the result is 0 and *height keeps the caller's value.
  const OwnedDc owned = OwnedDc::OfScreen(window);
  if (!owned) return 0;
  // The platform's contexts on Windows are the system's own (gdi.cpp).
  const ::HDC dc = reinterpret_cast<::HDC>(owned.get());
  const HGDIOBJ before = ::SelectObject(dc, owner->OwnSystem().Font(bold));
  RECT box{0, 0, 0, 0};
  // An empty text is measured as one space, so that the height is still that of a line.
  const std::wstring wide = Wide(text.empty() ? " " : text);
  DrawTextW(dc, wide.c_str(), static_cast<int>(wide.size()), &box, DT_CALCRECT | DT_SINGLELINE);
  ::SelectObject(dc, before);
  if (height != nullptr) *height = box.bottom;
  return box.right;
}

}  // namespace

TControl::TControl(TForm* owner, const std::string& name, NativeWindow native)
    : owner_(owner), name_(name), native_(native) {
  owner->AddControl(this);
}

TControl::~TControl() {
  // Destroying a form's window destroys its children too, so the handle may already be gone here.
  if (IsWindow(native_)) DestroyWindow(native_);
}

// False also while the form itself is hidden, whatever was last set on the control.
bool TControl::Visible() const { return IsWindowVisible(native_) != FALSE; }
void TControl::SetVisible(bool visible) { ShowWindow(native_, visible ? SW_SHOWNA : SW_HIDE); }
bool TControl::Enabled() const { return IsWindowEnabled(native_) != FALSE; }

void TControl::SetEnabled(bool enabled) {
  // Asked before the window is disabled: a disabled window takes no keys, so the focus has to move
  // on to another control.
  const bool hadFocus = !enabled && Focused();
  EnableWindow(native_, enabled);
  if (hadFocus) owner_->OwnSystem().NextControl(nullptr, false, false);
}

void TControl::SetBounds(int left, int top, int width, int height) {
  left_ = left;
  top_ = top;
  width_ = width;
  height_ = height;
  Rescale();
}

void TControl::Rescale() {
  // Worked out from the design units each time, so repeated changes of scale do not add up
  // rounding errors.
  MoveWindow(native_, owner_->Scaled(left_), owner_->Scaled(top_), owner_->Scaled(width_),
             owner_->Scaled(height_), TRUE);
  SendMessageW(native_, WM_SETFONT, reinterpret_cast<WPARAM>(owner_->OwnSystem().Font(false)),
               TRUE);
}

int TControl::PlacedLeft() const { return owner_->Scaled(left_); }
// The sum is scaled, not its parts, so a control designed to begin at this edge gets the same
// pixel from PlacedLeft.
int TControl::PlacedRight() const { return owner_->Scaled(left_ + width_); }

void TControl::SetTabOrder(int order) {
  tabOrder_ = order;
  SetStyleBit(native_, WS_TABSTOP, TabStop());
}

bool TControl::Focused() const { return GetFocus() == native_; }
void TControl::SetFocus() { ::SetFocus(native_); }

TLabel::TLabel(TForm* owner, const std::string& name)
    : TControl(owner, name, MakeControl(owner, L"STATIC", SS_LEFT)) {}

void TLabel::SetCaption(const std::string& caption) {
  caption_ = caption;
  SetWindowText8(Native(), caption);
  AutoSize();
}

void TLabel::SetAlignment(TAlignment alignment) {
  alignment_ = alignment;
  const HWND window = Native();
  // The alignment is a value in the style's low bits, not a flag of its own, so the old one is
  // cleared before the new one goes in.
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
  // Must follow the base's Rescale, which has just given the window the regular font.
  SendMessageW(Native(), WM_SETFONT, reinterpret_cast<WPARAM>(owner_->OwnSystem().Font(bold_)),
               TRUE);
  AutoSize();
}

void TLabel::AutoSize() {
  int lineHeight = 0;
  placedWidth_ = TextWidth(owner_, Native(), caption_, bold_, &lineHeight);
  // The designed height, or the font's line where that is taller.
  placedHeight_ = std::max<int>(owner_->Scaled(height_), lineHeight);
  // Right-justified text keeps its designed right edge: with left 10, width 100 and no scaling, a
  // text 60 wide starts at 110 - 60 = 50.
  naturalLeft_ = alignment_ == TAlignment::taRightJustify
                     ? owner_->Scaled(left_ + width_) - placedWidth_
                     : owner_->Scaled(left_);
  PlaceAt(naturalLeft_);
  owner_->ArrangeLineOf(this);
}

// Moves the label without touching naturalLeft_, so the place its own alignment gives is still
// known afterwards.
void TLabel::PlaceAt(int left) {
  placedLeft_ = left;
  MoveWindow(Native(), left, owner_->Scaled(top_), placedWidth_, placedHeight_, TRUE);
  InvalidateRect(Native(), nullptr, TRUE);
}

TEdit::TEdit(TForm* owner, const std::string& name)
    : TControl(owner, name, MakeControl(owner, L"EDIT", ES_AUTOHSCROLL | WS_GROUP)) {
  // The border is set after creation, and the system applies a changed frame style only on
  // SWP_FRAMECHANGED; the other flags leave place, size and order alone.
  SetWindowLongPtrW(Native(), GWL_EXSTYLE, WS_EX_CLIENTEDGE);
  SetWindowPos(Native(), nullptr, 0, 0, 0, 0,
               SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_FRAMECHANGED);
}

std::string TEdit::Text() const { return WindowText8(Native()); }
void TEdit::SetText(const std::string& text) { SetWindowText8(Native(), text); }

TButton::TButton(TForm* owner, const std::string& name)
    : TControl(owner, name, MakeControl(owner, L"BUTTON", BS_PUSHBUTTON | WS_GROUP)) {}

void TButton::SetCaption(const std::string& caption) {
  caption_ = caption;
  SetWindowText8(Native(), caption);
}

void TButton::SetDefault(bool value) {
  default_ = value;
  SendMessageW(Native(), BM_SETSTYLE, value ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON, TRUE);
}

void TButton::Click() {
  // Calls from code arrive here as well as the window's clicks, and a disabled button must ignore
  // both.
  if (!Enabled()) return;
  if (OnClick) Application->Dispatch([this] { OnClick(this); });
}

void TButton::Notify(int code) {
  if (code == BN_CLICKED) Click();
}

TCheckBox::TCheckBox(TForm* owner, const std::string& name)
    : TControl(owner, name, MakeControl(owner, L"BUTTON", BS_AUTOCHECKBOX | WS_GROUP)) {}

void TCheckBox::SetCaption(const std::string& caption) {
  caption_ = caption;
  SetWindowText8(Native(), caption);
  Rescale();
}

void TCheckBox::Rescale() {
  TControl::Rescale();
  const UINT dpi = static_cast<UINT>(owner_->OwnSystem().dpi);
  // Text, check mark and four edges: 100 + 15 + 4 * 2 needs 123 pixels, so a box designed 110 wide
  // grows to 123 and one of 130 stays.
  const int needed = TextWidth(owner_, Native(), caption_, false, nullptr) +
                     GetSystemMetricsForDpi(SM_CXMENUCHECK, dpi) +
                     4 * GetSystemMetricsForDpi(SM_CXEDGE, dpi);
  if (needed > owner_->Scaled(width_)) {
    MoveWindow(Native(), owner_->Scaled(left_), owner_->Scaled(top_), needed,
               owner_->Scaled(height_), TRUE);
  }
}

bool TCheckBox::Checked() const {
  return SendMessageW(Native(), BM_GETCHECK, 0, 0) == BST_CHECKED;
}

void TCheckBox::SetChecked(bool checked) {
  SendMessageW(Native(), BM_SETCHECK, checked ? BST_CHECKED : BST_UNCHECKED, 0);
}

// As the dialog keys do it: the focus to the box, which toggles.
void TCheckBox::Activate() {
  SetFocus();
  SetChecked(!Checked());
}

// Made without WS_GROUP, which would begin a new group at each button and keep the arrow keys from
// moving between them.
TRadioButton::TRadioButton(TForm* owner, const std::string& name)
    : TControl(owner, name, MakeControl(owner, L"BUTTON", BS_AUTORADIOBUTTON)) {}

void TRadioButton::SetCaption(const std::string& caption) {
  caption_ = caption;
  SetWindowText8(Native(), caption);
}

bool TRadioButton::Checked() const {
  return SendMessageW(Native(), BM_GETCHECK, 0, 0) == BST_CHECKED;
}

void TRadioButton::SetChecked(bool checked) {
  SendMessageW(Native(), BM_SETCHECK, checked ? BST_CHECKED : BST_UNCHECKED, 0);
  // BM_SETCHECK sends no BN_CLICKED, so the change is passed on by hand.
  Notify(BN_CLICKED);
}

void TRadioButton::Activate() {
  SetFocus();
  SetChecked(true);
}

// The form's radio buttons are one group: the one turning checked unchecks
// the others first, becomes the group's tab stop, and only then says so.
void TRadioButton::Notify(int code) {
  if (code != BN_CLICKED) return;
  const bool checked = Checked();
  // A click on the button already checked changes nothing and must not run OnClick again.
  if (checked == wasChecked_) return;
  wasChecked_ = checked;
  // The order stays the same; setting it again refreshes the window's tab stop style for the new
  // state.
  SetTabOrder(TabOrder());
  if (!checked) return;
  for (TControl* control : owner_->Controls()) {
    auto* other = dynamic_cast<TRadioButton*>(control);
    if (other == nullptr || other == this || !other->wasChecked_) continue;
    SendMessageW(other->Native(), BM_SETCHECK, BST_UNCHECKED, 0);
    // The other button now finds itself unchecked, records that, gives up its tab stop and returns
    // before the loop. So the recursion ends after one level, and only the newly checked button
    // runs OnClick.
    other->Notify(BN_CLICKED);
  }
  if (OnClick) Application->Dispatch([this] { OnClick(this); });
}

TBevel::TBevel(TForm* owner, const std::string& name)
    : TControl(owner, name, MakeControl(owner, L"STATIC", SS_ETCHEDFRAME)) {}

}  // namespace platform
