/*
 * Wraps Qt widgets as the controls of a form. Each constructor creates its widget inside the
 * owner's window and passes it to TControl, which registers the control with the form. State such
 * as text, checks and focus stays in the widget, while captions are also kept here with their "&".
 * Clicks reach OnClick through Application->Dispatch, and a label measures itself anew after a
 * caption or bold change, then has the form arrange its line.
 */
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
  // Must follow setText, which makes a new shortcut from the "&" each time.
  button->setShortcut(QKeySequence());
}
}  // namespace

TControl::TControl(TForm* owner, const std::string& name, QWidget* widget)
    : owner_(owner), name_(name), widget_(widget) {
  // The derived part is not built yet: virtual calls made on the control from within AddControl
  // still get TControl's answers, such as Kind::Other and an empty caption.
  owner_->AddControl(this);
}

// isHidden tells of the control itself; isVisible would also be false while the form is not on the
// screen.
bool TControl::Visible() const { return !widget_->isHidden(); }
void TControl::SetVisible(bool visible) { widget_->setVisible(visible); }
bool TControl::Enabled() const { return widget_->isEnabled(); }
void TControl::SetEnabled(bool enabled) { widget_->setEnabled(enabled); }
void TControl::SetBounds(int left, int top, int width, int height) {
  // A label's AutoSize starts from these rather than from the current geometry, so repeated
  // caption changes do not make it drift.
  designedLeft_ = left;
  designedWidth_ = width;
  widget_->setGeometry(left, top, width, height);
}
int TControl::Left() const { return widget_->x(); }
int TControl::Top() const { return widget_->y(); }
int TControl::Width() const { return widget_->width(); }
int TControl::Height() const { return widget_->height(); }
bool TControl::Focused() const { return widget_->hasFocus(); }
void TControl::SetFocus() { widget_->setFocus(Qt::OtherFocusReason); }

TLabel::TLabel(TForm* owner, const std::string& name)
    : TControl(owner, name, new QLabel(owner->Window())), label_(static_cast<QLabel*>(Widget())) {
  // Otherwise Qt would guess the format and could render a caption holding tags as rich text.
  label_->setTextFormat(Qt::PlainText);
  label_->setFocusPolicy(Qt::NoFocus);
}

void TLabel::SetCaption(const std::string& caption) {
  caption_ = caption;
  label_->setText(Q(caption));
  AutoSize();
}

void TLabel::SetBold(bool bold) {
  QFont font = label_->font();
  font.setBold(bold);
  label_->setFont(font);
  AutoSize();
}

// The width follows the caption; the designed left edge stays, or the right
// one when the label is right-justified; then its line is arranged.
void TLabel::AutoSize() {
  const int width = label_->fontMetrics().horizontalAdvance(label_->text());
  // Designed at left 100 and width 80, a caption 50 wide starts at 130 when right-justified,
  // keeping its right edge at 180, and at 100 otherwise. A changed alignment counts from the next
  // caption or bold change.
  naturalLeft_ = alignment_ == TAlignment::taRightJustify ? designedLeft_ + designedWidth_ - width
                                                          : designedLeft_;
  label_->setGeometry(naturalLeft_, label_->y(), width, label_->height());
  // Comes last, so the form finds the new width and natural place already set.
  owner_->ArrangeLineOf(this);
}

// Leaves naturalLeft_ and the designed place alone, so the line can be arranged again from the
// same start.
void TLabel::PlaceAt(int left) { label_->move(left, label_->y()); }

TEdit::TEdit(TForm* owner, const std::string& name)
    : TControl(owner, name, new QLineEdit(owner->Window())),
      edit_(static_cast<QLineEdit*>(Widget())) {}

std::string TEdit::Text() const { return edit_->text().toStdString(); }
void TEdit::SetText(const std::string& text) { edit_->setText(Q(text)); }

TButton::TButton(TForm* owner, const std::string& name)
    : TControl(owner, name, new QPushButton(owner->Window())),
      button_(static_cast<QPushButton*>(Widget())) {
  // Keeps Qt from making a button the default as it gains focus; SetDefault alone decides.
  button_->setAutoDefault(false);
  QObject::connect(button_, &QPushButton::clicked, [this] {
    // OnClick is looked up at each click, so it may be set or replaced after construction.
    if (OnClick) Application->Dispatch([this] { OnClick(this); });
  });
}

void TButton::SetCaption(const std::string& caption) {
  caption_ = caption;
  SetButtonText(button_, caption);
}

void TButton::SetDefault(bool value) {
  default_ = value;
  button_->setDefault(value);
}

void TButton::Click() { button_->click(); }

TCheckBox::TCheckBox(TForm* owner, const std::string& name)
    : TControl(owner, name, new QCheckBox(owner->Window())),
      box_(static_cast<QCheckBox*>(Widget())) {}

void TCheckBox::SetCaption(const std::string& caption) {
  caption_ = caption;
  SetButtonText(box_, caption);
}

bool TCheckBox::Checked() const { return box_->isChecked(); }
void TCheckBox::SetChecked(bool checked) { box_->setChecked(checked); }
void TCheckBox::Activate() {
  SetFocus();
  // A click flips the check and does nothing while the box is disabled, where SetChecked would
  // still act.
  box_->click();
}

TRadioButton::TRadioButton(TForm* owner, const std::string& name)
    : TControl(owner, name, new QRadioButton(owner->Window())),
      radio_(static_cast<QRadioButton*>(Widget())) {
  // Qt unchecks the other button of the form before it reports this one checked.
  QObject::connect(radio_, &QRadioButton::toggled, [this](bool checked) {
    // toggled reports changes made by code too: SetChecked(true) on an unchecked button runs
    // OnClick, on a checked one it does not.
    if (checked && OnClick) Application->Dispatch([this] { OnClick(this); });
  });
}

void TRadioButton::SetCaption(const std::string& caption) {
  caption_ = caption;
  SetButtonText(radio_, caption);
}

bool TRadioButton::Checked() const { return radio_->isChecked(); }
// Qt keeps one button of a group checked: passing false to the checked one changes nothing while
// it has siblings, so check another instead.
void TRadioButton::SetChecked(bool checked) { radio_->setChecked(checked); }
void TRadioButton::Activate() {
  SetFocus();
  // Checks rather than flips, so a repeated accelerator key does not run OnClick again.
  SetChecked(true);
}

TBevel::TBevel(TForm* owner, const std::string& name)
    : TControl(owner, name, new QFrame(owner->Window())) {
  auto* frame = static_cast<QFrame*>(Widget());
  frame->setFrameStyle(QFrame::Box | QFrame::Sunken);
  frame->setFocusPolicy(Qt::NoFocus);
}

}  // namespace platform
