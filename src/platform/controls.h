// The standard controls of a form, with the properties the program uses: one
// public face on every system. Each system makes them of its own parts in its
// controls.cpp: Qt widgets on Linux; on Windows the system's BUTTON (push
// buttons, check box, radio buttons), EDIT and STATIC windows. Positions are
// designed at 96 DPI. Every event handler runs through the application's guard.
#pragma once

#include <functional>
#include <string>

#if defined(_WIN32)
struct HWND__;
#else
class QWidget;
#endif

namespace platform {

// The system's own window of a control or form: an HWND on Windows, a Qt
// widget on Linux.
#if defined(_WIN32)
using NativeWindow = HWND__*;
#else
using NativeWindow = QWidget*;
#endif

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
  enum class Kind { Other, Edit, Button, CheckBox, RadioButton, Label };
  ~TControl() override;

  const std::string& Name() const { return name_; }
  virtual Kind ControlKind() const { return Kind::Other; }

  bool Visible() const;
  void SetVisible(bool visible);
  bool Enabled() const;
  // Disabling the control that has the focus moves the focus on to the next.
  void SetEnabled(bool enabled);
  // The designed place, at 96 DPI.
  void SetBounds(int left, int top, int width, int height);
  int Left() const { return left_; }
  int Top() const { return top_; }
  int Width() const { return width_; }
  int Height() const { return height_; }
  // Its left and right edges on the form as placed, in the system's units
  // (Windows: pixels at the form's DPI; Linux: Qt's logical pixels).
  virtual int PlacedLeft() const;
  virtual int PlacedRight() const;

  // -1: not in the tab order.
  int TabOrder() const { return tabOrder_; }
  void SetTabOrder(int order);
  virtual bool TabStop() const { return tabOrder_ >= 0; }
  bool Focused() const;
  void SetFocus();
  // The caption as designed, with "&" before the accelerator letter.
  virtual std::string Caption() const { return caption_; }
  // What the accelerator key of the caption does.
  virtual void Activate() {}

  NativeWindow Native() const { return native_; }
  // Places the control anew at the form's DPI, with the form's fonts (Qt
  // does this itself: nothing on Linux).
  virtual void Rescale();
  // A notification of the system's control (Windows' WM_COMMAND codes).
  virtual void Notify(int) {}

 protected:
  // Takes the system's control, made for the form, and joins the form.
  TControl(TForm* owner, const std::string& name, NativeWindow native);
  TForm* owner_;
  std::string caption_;
  int left_ = 0, top_ = 0, width_ = 0, height_ = 0;

 private:
  std::string name_;
  NativeWindow native_;
  int tabOrder_ = -1;
};

class TLabel : public TControl {
 public:
  TLabel(TForm* owner, const std::string& name);
  Kind ControlKind() const override { return Kind::Label; }
  void SetCaption(const std::string& caption);
  void SetAlignment(TAlignment alignment);
  void SetBold(bool bold);
  void Rescale() override;
  int PlacedLeft() const override { return placedLeft_; }
  int PlacedRight() const override { return placedLeft_ + placedWidth_; }
  // Where its designed place puts it, as wide as its caption.
  int NaturalLeft() const { return naturalLeft_; }
  // Moves it along its line (its form arranges the line).
  void PlaceAt(int left);

 private:
  // As wide as its caption in the form's font; a right-justified label keeps
  // its designed right edge. Then its line is arranged.
  void AutoSize();
  TAlignment alignment_ = TAlignment::taLeftJustify;
  bool bold_ = false;
  int naturalLeft_ = 0, placedLeft_ = 0, placedWidth_ = 0, placedHeight_ = 0;
};

class TEdit : public TControl {
 public:
  TEdit(TForm* owner, const std::string& name);
  Kind ControlKind() const override { return Kind::Edit; }
  std::string Text() const;
  void SetText(const std::string& text);
};

class TButton : public TControl {
 public:
  TButton(TForm* owner, const std::string& name);
  Kind ControlKind() const override { return Kind::Button; }
  void SetCaption(const std::string& caption);
  bool Default() const { return default_; }
  void SetDefault(bool value);
  bool Cancel() const { return cancel_; }
  void SetCancel(bool value) { cancel_ = value; }
  TNotifyEvent OnClick;
  // As a click by the user: nothing while disabled.
  void Click();
  void Activate() override { Click(); }
  void Notify(int code) override;

 private:
  bool default_ = false;
  bool cancel_ = false;
};

class TCheckBox : public TControl {
 public:
  TCheckBox(TForm* owner, const std::string& name);
  Kind ControlKind() const override { return Kind::CheckBox; }
  void SetCaption(const std::string& caption);
  bool Checked() const;
  void SetChecked(bool checked);
  void Activate() override;
  // Wide enough for the box and the whole caption in the form's font.
  void Rescale() override;
};

// OnClick runs only when the button turns checked, after the other button
// of the form has been unchecked. Only the checked button is a tab stop.
class TRadioButton : public TControl {
 public:
  TRadioButton(TForm* owner, const std::string& name);
  Kind ControlKind() const override { return Kind::RadioButton; }
  void SetCaption(const std::string& caption);
  bool Checked() const;
  void SetChecked(bool checked);
  bool TabStop() const override { return TabOrder() >= 0 && Checked(); }
  TNotifyEvent OnClick;
  void Activate() override;
  void Notify(int code) override;

 private:
  bool wasChecked_ = false;
};

// A lowered frame.
class TBevel : public TControl {
 public:
  TBevel(TForm* owner, const std::string& name);
};

}  // namespace platform
