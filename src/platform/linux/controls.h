// The standard controls of a form, with the properties the program uses,
// over Qt widgets. Every event handler runs through the application's guard.
#pragma once

#include <functional>
#include <string>

class QWidget;
class QLabel;
class QLineEdit;
class QPushButton;
class QCheckBox;
class QRadioButton;

namespace platform {

class TForm;

class TObject {
 public:
  virtual ~TObject() = default;
};

using TNotifyEvent = std::function<void(TObject* sender)>;

enum class TAlignment { taLeftJustify, taRightJustify };

class TControl : public TObject {
 public:
  // What the dialog keys need to know of a control.
  enum class Kind { Other, Edit, Button, CheckBox, RadioButton };

  const std::string& Name() const { return name_; }
  virtual Kind ControlKind() const { return Kind::Other; }

  bool Visible() const;
  void SetVisible(bool visible);
  bool Enabled() const;
  void SetEnabled(bool enabled);
  void SetBounds(int left, int top, int width, int height);
  int Left() const;
  int Top() const;
  int Width() const;
  int Height() const;
  // Its left and right edges on the form as placed.
  int PlacedLeft() const { return Left(); }
  int PlacedRight() const { return Left() + Width(); }

  // -1: not in the tab order.
  int TabOrder() const { return tabOrder_; }
  void SetTabOrder(int order) { tabOrder_ = order; }
  virtual bool TabStop() const { return tabOrder_ >= 0; }
  bool Focused() const;
  void SetFocus();
  // The caption as designed, with "&" before the accelerator letter.
  virtual std::string Caption() const { return ""; }
  // What the accelerator key of the caption does.
  virtual void Activate() {}

  QWidget* Widget() const { return widget_; }

 protected:
  TControl(TForm* owner, const std::string& name, QWidget* widget);
  TForm* owner_;
  // The designed place, which a label's measured width starts from.
  int designedLeft_ = 0, designedWidth_ = 0;

 private:
  std::string name_;
  QWidget* widget_;
  int tabOrder_ = -1;
};

class TLabel : public TControl {
 public:
  TLabel(TForm* owner, const std::string& name);
  std::string Caption() const override { return caption_; }
  void SetCaption(const std::string& caption);
  void SetAlignment(TAlignment alignment) { alignment_ = alignment; }
  void SetBold(bool bold);
  // Where its designed place puts it, as wide as its caption.
  int NaturalLeft() const { return naturalLeft_; }
  // Moves it along its line (its form arranges the line).
  void PlaceAt(int left);

 private:
  void AutoSize();
  int naturalLeft_ = 0;
  QLabel* label_;
  std::string caption_;
  TAlignment alignment_ = TAlignment::taLeftJustify;
};

class TEdit : public TControl {
 public:
  TEdit(TForm* owner, const std::string& name);
  Kind ControlKind() const override { return Kind::Edit; }
  std::string Text() const;
  void SetText(const std::string& text);

 private:
  QLineEdit* edit_;
};

class TButton : public TControl {
 public:
  TButton(TForm* owner, const std::string& name);
  Kind ControlKind() const override { return Kind::Button; }
  std::string Caption() const override { return caption_; }
  void SetCaption(const std::string& caption);
  bool Default() const { return default_; }
  void SetDefault(bool value);
  bool Cancel() const { return cancel_; }
  void SetCancel(bool value) { cancel_ = value; }
  TNotifyEvent OnClick;
  // As a click by the user: nothing while disabled.
  void Click();
  void Activate() override { Click(); }

 private:
  QPushButton* button_;
  std::string caption_;
  bool default_ = false;
  bool cancel_ = false;
};

class TCheckBox : public TControl {
 public:
  TCheckBox(TForm* owner, const std::string& name);
  Kind ControlKind() const override { return Kind::CheckBox; }
  std::string Caption() const override { return caption_; }
  void SetCaption(const std::string& caption);
  bool Checked() const;
  void SetChecked(bool checked);
  void Activate() override;

 private:
  QCheckBox* box_;
  std::string caption_;
};

// OnClick runs only when the button turns checked, after the other button
// of the form has been unchecked. Only the checked button is a tab stop.
class TRadioButton : public TControl {
 public:
  TRadioButton(TForm* owner, const std::string& name);
  Kind ControlKind() const override { return Kind::RadioButton; }
  std::string Caption() const override { return caption_; }
  void SetCaption(const std::string& caption);
  bool Checked() const;
  void SetChecked(bool checked);
  bool TabStop() const override { return TabOrder() >= 0 && Checked(); }
  TNotifyEvent OnClick;
  void Activate() override;

 private:
  QRadioButton* radio_;
  std::string caption_;
};

// A lowered frame.
class TBevel : public TControl {
 public:
  TBevel(TForm* owner, const std::string& name);
};

}  // namespace platform
