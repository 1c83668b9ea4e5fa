#include "platform/controls.h"

#include <QCheckBox>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

#include "platform/application.h"
#include "platform/form.h"

namespace platform {

namespace {
QString Q(const std::string& text) { return QString::fromStdString(text); }

// Qt would make the "&" letter a shortcut of its own; the form's dialog keys
// handle accelerators instead, so only the underline stays.
template <class Button>
void SetButtonText(Button* button, const std::string& caption) {
  button->setText(Q(caption));
  button->setShortcut(QKeySequence());
}

// A place on the form as a place in the widget's parent, which may be a
// frame on the form holding the widget.
QRect InParent(const QWidget* widget, int left, int top, int width, int height) {
  const QWidget* parent = widget->parentWidget();
  const QPoint origin = parent == nullptr || parent->isWindow()
                            ? QPoint()
                            : parent->mapTo(parent->window(), QPoint());
  return QRect(left - origin.x(), top - origin.y(), width, height);
}

// Where the widget stands on the form.
int LeftOnForm(const QWidget* widget) {
  return widget->isWindow() ? 0 : widget->mapTo(widget->window(), QPoint()).x();
}

// The control's widget as what it is.
template <class Widget>
Widget* As(const TControl* control) {
  return static_cast<Widget*>(control->Native());
}
}  // namespace

// The widgets are children of the form's window, which deletes them.
TControl::TControl(TForm* owner, const std::string& name, NativeWindow native)
    : owner_(owner), name_(name), native_(native) {
  owner_->AddControl(this);
}

TControl::~TControl() = default;

bool TControl::Visible() const { return !native_->isHidden(); }
void TControl::SetVisible(bool visible) { native_->setVisible(visible); }
bool TControl::Enabled() const { return native_->isEnabled(); }
// Qt moves the focus on from a disabled widget along its focus chain, which
// the form keeps in the tab order.
void TControl::SetEnabled(bool enabled) { native_->setEnabled(enabled); }
void TControl::SetBounds(int left, int top, int width, int height) {
  left_ = left;
  top_ = top;
  width_ = width;
  height_ = height;
  native_->setGeometry(InParent(native_, left, top, width, height));
}
int TControl::PlacedLeft() const { return LeftOnForm(native_); }
int TControl::PlacedRight() const { return LeftOnForm(native_) + native_->width(); }
void TControl::SetTabOrder(int order) { tabOrder_ = order; }
bool TControl::Focused() const { return native_->hasFocus(); }
void TControl::SetFocus() { native_->setFocus(Qt::OtherFocusReason); }
void TControl::Rescale() {}

TLabel::TLabel(TForm* owner, const std::string& name)
    : TControl(owner, name, new QLabel(owner->Native())) {
  As<QLabel>(this)->setTextFormat(Qt::PlainText);
  Native()->setFocusPolicy(Qt::NoFocus);
}

void TLabel::SetCaption(const std::string& caption) {
  caption_ = caption;
  As<QLabel>(this)->setText(Q(caption));
  AutoSize();
}

void TLabel::SetAlignment(TAlignment alignment) {
  alignment_ = alignment;
  AutoSize();
}

void TLabel::SetBold(bool bold) {
  bold_ = bold;
  QFont font = Native()->font();
  font.setBold(bold);
  Native()->setFont(font);
  AutoSize();
}

void TLabel::Rescale() { AutoSize(); }

void TLabel::AutoSize() {
  QLabel* label = As<QLabel>(this);
  placedWidth_ = label->fontMetrics().horizontalAdvance(label->text());
  placedHeight_ = height_;
  naturalLeft_ = alignment_ == TAlignment::taRightJustify ? left_ + width_ - placedWidth_ : left_;
  PlaceAt(naturalLeft_);
  owner_->ArrangeLineOf(this);
}

void TLabel::PlaceAt(int left) {
  placedLeft_ = left;
  Native()->setGeometry(InParent(Native(), left, top_, placedWidth_, placedHeight_));
}

TEdit::TEdit(TForm* owner, const std::string& name)
    : TControl(owner, name, new QLineEdit(owner->Native())) {}

std::string TEdit::Text() const { return As<QLineEdit>(this)->text().toStdString(); }
void TEdit::SetText(const std::string& text) { As<QLineEdit>(this)->setText(Q(text)); }

TButton::TButton(TForm* owner, const std::string& name)
    : TControl(owner, name, new QPushButton(owner->Native())) {
  QPushButton* button = As<QPushButton>(this);
  button->setAutoDefault(false);
  QObject::connect(button, &QPushButton::clicked, [this] {
    if (OnClick) Application->Dispatch([this] { OnClick(this); });
  });
}

void TButton::SetCaption(const std::string& caption) {
  caption_ = caption;
  SetButtonText(As<QPushButton>(this), caption);
}

void TButton::SetDefault(bool value) {
  default_ = value;
  As<QPushButton>(this)->setDefault(value);
}

void TButton::Click() { As<QPushButton>(this)->click(); }
void TButton::Notify(int) {}

TCheckBox::TCheckBox(TForm* owner, const std::string& name)
    : TControl(owner, name, new QCheckBox(owner->Native())) {}

void TCheckBox::SetCaption(const std::string& caption) {
  caption_ = caption;
  SetButtonText(As<QCheckBox>(this), caption);
}

bool TCheckBox::Checked() const { return As<QCheckBox>(this)->isChecked(); }
void TCheckBox::SetChecked(bool checked) { As<QCheckBox>(this)->setChecked(checked); }
void TCheckBox::Activate() {
  SetFocus();
  As<QCheckBox>(this)->click();
}
// The designed width holds the caption in the form's font.
void TCheckBox::Rescale() {}

TRadioButton::TRadioButton(TForm* owner, const std::string& name)
    : TControl(owner, name, new QRadioButton(owner->Native())) {
  // Qt unchecks the other button of the form before it reports this one checked.
  QObject::connect(As<QRadioButton>(this), &QRadioButton::toggled, [this](bool checked) {
    if (checked && OnClick) Application->Dispatch([this] { OnClick(this); });
  });
}

void TRadioButton::SetCaption(const std::string& caption) {
  caption_ = caption;
  SetButtonText(As<QRadioButton>(this), caption);
}

bool TRadioButton::Checked() const { return As<QRadioButton>(this)->isChecked(); }
void TRadioButton::SetChecked(bool checked) { As<QRadioButton>(this)->setChecked(checked); }
void TRadioButton::Activate() {
  SetFocus();
  SetChecked(true);
}
void TRadioButton::Notify(int) {}

TBevel::TBevel(TForm* owner, const std::string& name)
    : TControl(owner, name, new QFrame(owner->Native())) {
  auto* frame = As<QFrame>(this);
  frame->setFrameStyle(QFrame::Box | QFrame::Sunken);
  frame->setFocusPolicy(Qt::NoFocus);
}

}  // namespace platform
