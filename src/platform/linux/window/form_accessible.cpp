// What a screen reader is told of a form through Qt's accessibility (AT-SPI
// on Linux): the window is a frame, a field is named by its label, the
// controls in a frame are one named group, and a line of labels is one text.
// Qt presents a widget's children as the children of its accessible object,
// so the controls of a group, or of a line, are made children of the frame
// round them; their places stay those on the form.
#include <QAccessible>
#include <QAccessibleWidget>
#include <QLabel>
#include <QWidget>

#include "platform/form.h"
#include "platform/linux/window/form_system.h"

namespace platform {

namespace {

// The widget property that gives a widget of the form the accessible role
// it is presented with, where Qt's own would be wrong (a plain widget or a
// frame).
constexpr char kAccessibleRole[] = "kaploAccessibleRole";

// A line read as one: its name is its whole text (set by the form), and its
// labels are not presented apart, which would read them one by one.
class WholeLine : public QAccessibleWidget {
 public:
  explicit WholeLine(QWidget* frame) : QAccessibleWidget(frame, QAccessible::StatusBar) {}
  int childCount() const override { return 0; }
  QAccessibleInterface* child(int) const override { return nullptr; }
  int indexOfChild(const QAccessibleInterface*) const override { return -1; }
};

QAccessibleInterface* FormAccessible(const QString&, QObject* object) {
  auto* widget = qobject_cast<QWidget*>(object);
  if (widget == nullptr) return nullptr;
  const QVariant role = widget->property(kAccessibleRole);
  if (!role.isValid()) return nullptr;
  const auto asked = static_cast<QAccessible::Role>(role.toInt());
  if (asked == QAccessible::StatusBar) return new WholeLine(widget);
  return new QAccessibleWidget(widget, asked);
}

// Makes `widget` a child of `frame` where it stands on the form.
void MoveInto(QWidget* frame, QWidget* widget) {
  const QPoint onForm = widget->mapTo(widget->window(), QPoint());
  const bool hidden = widget->isHidden();
  widget->setParent(frame);
  widget->move(onForm - frame->mapTo(frame->window(), QPoint()));
  widget->setVisible(!hidden);
}

}  // namespace

void PresentAsFrame(QWidget* window) {
  static const bool installed = [] {
    QAccessible::installFactory(FormAccessible);
    return true;
  }();
  (void)installed;
  // A top-level window, as other applications' windows are presented.
  window->setProperty(kAccessibleRole, static_cast<int>(QAccessible::Window));
}

void TForm::SetLabelFor(TLabel* label, TControl* control) {
  static_cast<QLabel*>(label->Native())->setBuddy(control->Native());
}

void TForm::SetGroup(TControl* frame, const std::string& name,
                     const std::vector<TControl*>& members) {
  QWidget* box = frame->Native();
  box->setProperty(kAccessibleRole, static_cast<int>(QAccessible::Grouping));
  box->setAccessibleName(QString::fromStdString(name));
  for (TControl* member : members) MoveInto(box, member->Native());
}

void TForm::GatherLine(const std::vector<TLabel*>& labels, TControl* frame) {
  QWidget* box = frame->Native();
  box->setProperty(kAccessibleRole, static_cast<int>(QAccessible::StatusBar));
  for (TLabel* label : labels) MoveInto(box, label->Native());
}

// Qt tells the change of a name to the screen reader itself.
void TForm::SayLine(TControl* frame, const std::string& text) {
  frame->Native()->setAccessibleName(QString::fromStdString(text));
}

}  // namespace platform
