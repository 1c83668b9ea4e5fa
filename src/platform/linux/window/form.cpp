#include "platform/form.h"

#include <QtGui/qguiapplication_platform.h>
#include <qpa/qplatformnativeinterface.h>
#include <wayland-client.h>
#include <xcb/xcb.h>

#include <QApplication>
#include <QCloseEvent>
#include <QFontDatabase>
#include <QIcon>
#include <QImage>
#include <QKeyEvent>
#include <QPixmap>
#include <QWidget>
#include <QWindow>
#include <cctype>
#include <chrono>

#include "platform/accelerator.h"
#include "platform/application.h"
#include "platform/linux/capture/display.h"
#include "platform/linux/desktop/wayland_connection.h"
#include "platform/linux/window/form_system.h"
#include "platform/linux/window/wayland_frames.h"
#include "platform/linux/window/wayland_veil.h"
#include "platform/linux/window/x11_hiding.h"

namespace platform {

// The Qt window of a form: routes the keys of every control to the form's
// dialog keys, and ends the program when the main form is closed.
namespace {

class FormWindow : public QWidget {
 public:
  explicit FormWindow(TForm::System* form)
      : QWidget(nullptr, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                             Qt::WindowCloseButtonHint),
        form_(form) {}

  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::KeyPress) {
      return HandleKey(ControlOf(watched), static_cast<QKeyEvent*>(event));
    }
    return QWidget::eventFilter(watched, event);
  }

 protected:
  void keyPressEvent(QKeyEvent* event) override {
    if (!HandleKey(nullptr, event)) QWidget::keyPressEvent(event);
  }

  void closeEvent(QCloseEvent* event) override {
    event->accept();
    if (Application->MainForm() == form_->form) Application->Terminate();
  }

 private:
  TControl* ControlOf(QObject* widget) const {
    for (TControl* control : form_->form->Controls()) {
      if (control->Native() == widget) return control;
    }
    return nullptr;
  }

  bool HandleKey(TControl* focused, QKeyEvent* event) {
    const Qt::KeyboardModifiers mods = event->modifiers();
    return form_->DialogKey(focused, event->key(), mods & Qt::ShiftModifier, mods & Qt::AltModifier,
                            mods & Qt::ControlModifier);
  }

  TForm::System* form_;
};

}  // namespace

TForm::System::System(TForm* owner) : form(owner), window(new FormWindow(this)) {
  PresentAsFrame(window);
}

TForm::System::~System() { delete window; }

TForm::TForm() : system_(std::make_unique<System>(this)) {}

TForm::~TForm() { owned_.clear(); }

NativeWindow TForm::Native() const { return system_->window; }

int TForm::Scaled(int designed) const { return designed; }

void TForm::SetCaption(const std::string& caption) {
  system_->window->setWindowTitle(QString::fromStdString(caption));
}

std::string TForm::Caption() const { return system_->window->windowTitle().toStdString(); }

void TForm::SetPosition(int left, int top) { system_->window->move(left, top); }

void TForm::SetClientSize(int width, int height) { system_->window->setFixedSize(width, height); }

void TForm::SetFont(const std::string& family, int pixelHeight) {
  // Where the designed face is missing, a face of the same widths (Arial's,
  // which Liberation Sans shares) keeps every caption inside its control;
  // failing that, the desktop's sans-serif.
  const QStringList available = QFontDatabase::families();
  QFont font;
  bool found = false;
  for (const QString& candidate : {QString::fromStdString(family), QStringLiteral("Arial"),
                                   QStringLiteral("Liberation Sans")}) {
    if (available.contains(candidate)) {
      font = QFont(candidate);
      found = true;
      break;
    }
  }
  if (!found) {
    font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    font.setStyleHint(QFont::SansSerif);
  }
  font.setPixelSize(pixelHeight);
  system_->window->setFont(font);
}

void TForm::SetIcon(const std::string& resourcePath) {
  system_->window->setWindowIcon(QIcon(QString::fromStdString(resourcePath)));
}

void TForm::Show() {
  if (!system_->shownOnce) {
    // Every control's keys pass the form first.
    for (TControl* control : controls_) control->Native()->installEventFilter(system_->window);
    // Qt's own focus chain follows the tab order too, so that when the focused
    // control is disabled the focus moves on as the Tab key would.
    const std::vector<TControl*> sequence = TabSequence();
    for (size_t i = 1; i < sequence.size(); ++i) {
      QWidget::setTabOrder(sequence[i - 1]->Native(), sequence[i]->Native());
    }
  }
  ShowTopLevel(system_->window);
  if (!system_->shownOnce) {
    system_->shownOnce = true;
    system_->FocusFirstTabStop();
  }
}

namespace {

// What the window shows now, as the screen shows it (the window system's
// frame aside).
Picture PictureOf(QWidget* window) {
  const QImage image = window->grab().toImage().convertToFormat(QImage::Format_RGB32);
  Picture picture;
  picture.width = image.width();
  picture.height = image.height();
  picture.pixels.reserve(static_cast<size_t>(picture.width) * picture.height);
  for (int y = 0; y < picture.height; ++y) {
    const auto* row = reinterpret_cast<const uint32_t*>(image.constScanLine(y));
    picture.pixels.insert(picture.pixels.end(), row, row + picture.width);
  }
  return picture;
}

}  // namespace

void TForm::Hide() {
  QWidget* window = system_->window;
  if (window->isVisible() && !system_->hiddenInPlace) {
    system_->activeWhenHidden = system_->HasKeyboard();
    Picture shown;
    bool grabbed = false;
    const auto picture = [&] {
      if (!grabbed) shown = PictureOf(window);
      grabbed = true;
      return shown;
    };
    if (Display* display = SelectedDisplay()) display->WindowHiding(picture);
    if (X11Hiding* x11 = system_->X11()) {
      // The program's other windows (a report, a notice) leave with it. Their
      // pictures are looked for where they stood until the screen holds none:
      // left by a compositor's fade, or by windows below not yet redrawn.
      const bool inPlace = x11->HidesInPlace();
      for (QWidget* other : QApplication::topLevelWidgets()) {
        if (other != window && other->isWindow() && other->isVisible())
          x11->Leave(other->winId(), PictureOf(other), inPlace, true);
      }
      x11->Leave(window->winId(), picture(), inPlace, false);
      if (inPlace) {
        // Neither animated as a closing window nor losing the keyboard.
        system_->hiddenInPlace = true;
        return;
      }
    }
    // Where the desktop would animate the unmapping, Kaplo's windows (a
    // report or notice box too) go invisible where they stand instead.
    if (WaylandVeil::Offered()) {
      system_->veil = std::make_unique<WaylandVeil>(ShownTopLevelWindows());
      system_->hiddenInPlace = true;
      return;
    }
  }
  window->hide();
}

bool TForm::Visible() const { return system_->window->isVisible() && !system_->hiddenInPlace; }

void TForm::ShowAndBringToFront() {
  QWidget* window = system_->window;
  if (X11Hiding* x11 = system_->X11()) x11->Return();
  if (system_->hiddenInPlace) {
    // It stood where it was all along, on top, and kept the keyboard where
    // it was: raising it again would have some window managers focus it.
    system_->hiddenInPlace = false;
    system_->veil.reset();
    return;
  }
  // A series runs while the user types elsewhere: coming back with the
  // keyboard would send their Enter or "g" to Kaplo.
  const bool activate = window->isVisible() ? system_->HasKeyboard() : system_->activeWhenHidden;
  window->setAttribute(Qt::WA_ShowWithoutActivating, !activate);
  // Qt reads the attribute into its window when it makes it, once: its X
  // window tells the window manager not to focus it on mapping (a user time
  // of 0) only from this property of its own.
  if (QWindow* handle = window->windowHandle())
    handle->setProperty("_q_showWithoutActivating", !activate);
  Show();
  window->raise();
  if (!activate) return;
  window->activateWindow();
  // Hiding took the widgets' active window away, but Qt's window system
  // layer still counts the window as the focused one, so that the window
  // system's word that it has the focus again changes nothing there: the
  // window would take the keys yet be drawn inactive, without a focus frame.
  if (QGuiApplication::focusWindow() == window->windowHandle() &&
      QApplication::activeWindow() != window) {
    QApplication::setActiveWindow(window);
  }
}

namespace {

// Qt's own connection to the X server; null where the window is not on X11.
xcb_connection_t* QtX11Connection() {
  auto* x11 = qApp->nativeInterface<QNativeInterface::QX11Application>();
  return x11 != nullptr ? x11->connection() : nullptr;
}

// On Wayland a round trip on Qt's own connection, on a queue of our own so
// that none of Qt's events are handled here: when the compositor answers, it
// has carried out every request Qt sent before (the unmapping of a window).
void WaylandRoundTrip(wl_display* display) {
  // Destroyed in the reverse order: the callback, the wrapper, then its queue.
  const OwnedProxy<wl_event_queue, wl_event_queue_destroy> queue(wl_display_create_queue(display));
  const OwnedProxy<wl_display, wl_proxy_wrapper_destroy> ours(
      static_cast<wl_display*>(wl_proxy_create_wrapper(display)));
  wl_proxy_set_queue(reinterpret_cast<wl_proxy*>(ours.get()), queue.get());
  bool answered = false;
  const OwnedProxy<wl_callback, wl_callback_destroy> callback(wl_display_sync(ours.get()));
  static const wl_callback_listener kListener = {
      [](void* data, wl_callback*, uint32_t) { *static_cast<bool*>(data) = true; }};
  wl_callback_add_listener(callback.get(), &kListener, &answered);
  while (!answered && wl_display_dispatch_queue(display, queue.get()) >= 0) {
  }
}

// Waits until the X server or the compositor has carried out every request
// Qt sent so far.
void RoundTripToWindowSystem() {
  // On X11 a round trip on Qt's own connection: when the reply is in, the
  // server has carried out every request sent before it.
  if (xcb_connection_t* connection = QtX11Connection()) {
    free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
    return;
  }
  if (QPlatformNativeInterface* native = QGuiApplication::platformNativeInterface()) {
    if (void* display = native->nativeResourceForIntegration("wl_display")) {
      WaylandRoundTrip(static_cast<wl_display*>(display));
    }
  }
}

}  // namespace

namespace {
// How long the desktop may take to show the screen without the windows.
constexpr std::chrono::seconds kLeavingLimit{3};
}  // namespace

bool TForm::FlushWindowSystem() {
  RoundTripToWindowSystem();
  X11Hiding* x11 = system_->X11();
  if (x11 == nullptr) return false;
  // The screen's own pixels tell when they hold nothing of the window.
  return x11->WaitUntilGone(kLeavingLimit);
}

X11Hiding* TForm::System::X11() {
  if (x11Hiding == nullptr) {
    auto* x11 = qApp->nativeInterface<QNativeInterface::QX11Application>();
    if (x11 == nullptr || x11->display() == nullptr) return nullptr;
    x11Hiding = std::make_unique<X11Hiding>(x11->display());
  }
  return x11Hiding.get();
}

TControl* TForm::ActiveControl() const {
  for (TControl* control : controls_) {
    if (control->Focused()) return control;
  }
  return nullptr;
}

bool TForm::System::HasKeyboard() const {
  // Qt learns of a focus change only when its event loop gets to it, and
  // after the window was hidden and shown its idea may not follow the
  // server's at all: the X server knows now.
  xcb_connection_t* connection = QtX11Connection();
  if (connection == nullptr) return window->isActiveWindow();
  xcb_get_input_focus_reply_t* focus =
      xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr);
  if (focus == nullptr) return false;
  xcb_window_t focused = focus->focus;
  free(focus);
  // The focus may be on a window inside ours; none of the server's special
  // values (None, PointerRoot) is ours.
  const auto own = static_cast<xcb_window_t>(window->winId());
  for (int depth = 0; depth < 64 && focused > XCB_INPUT_FOCUS_POINTER_ROOT; ++depth) {
    if (focused == own) return true;
    xcb_query_tree_reply_t* tree =
        xcb_query_tree_reply(connection, xcb_query_tree(connection, focused), nullptr);
    if (tree == nullptr) return false;
    const xcb_window_t parent = tree->parent;
    const xcb_window_t root = tree->root;
    free(tree);
    if (parent == root) return false;
    focused = parent;
  }
  return false;
}

void TForm::System::FocusFirstTabStop() {
  if (TControl* first = form->NextInTabOrder(nullptr, true, true)) first->SetFocus();
}

TControl* TForm::System::ControlForAccelerator(char letter) const {
  for (TControl* control : form->controls_) {
    if (CaptionAccelerates(control->Caption(), letter)) {
      return control->Enabled() && control->Visible() ? control : nullptr;
    }
  }
  return nullptr;
}

bool TForm::System::DialogKey(TControl* focused, int key, bool shift, bool alt, bool control) {
  using Kind = TControl::Kind;
  const Kind kind = focused != nullptr ? focused->ControlKind() : Kind::Other;
  const bool clickable =
      kind == Kind::Button || kind == Kind::CheckBox || kind == Kind::RadioButton;

  if ((key == Qt::Key_Tab || key == Qt::Key_Backtab) && !alt && !control) {
    const bool forward = key == Qt::Key_Tab && !shift;
    if (TControl* next = form->NextInTabOrder(focused, forward, true)) {
      next->Native()->setFocus(forward ? Qt::TabFocusReason : Qt::BacktabFocusReason);
    }
    return true;
  }
  if ((key == Qt::Key_Left || key == Qt::Key_Right || key == Qt::Key_Up || key == Qt::Key_Down) &&
      !alt && !control) {
    return form->MoveFocusByArrow(focused, key == Qt::Key_Right || key == Qt::Key_Down);
  }
  if ((key == Qt::Key_Return || key == Qt::Key_Enter) && !alt && !control) {
    if (kind == Kind::Button) {
      static_cast<TButton*>(focused)->Click();
      return true;
    }
    form->ClickFirstEnabledButton(&TButton::Default);
    return true;
  }
  if (key == Qt::Key_Escape && !alt && !control) {
    form->ClickFirstEnabledButton(&TButton::Cancel);
    return true;
  }
  // Accelerators: Alt+letter anywhere, the letter alone where it types nothing.
  if (key >= Qt::Key_A && key <= Qt::Key_Z && !control && (alt || (clickable && !shift))) {
    if (TControl* target = ControlForAccelerator(static_cast<char>('a' + (key - Qt::Key_A)))) {
      target->Activate();
      return true;
    }
    return alt;
  }
  return false;
}

}  // namespace platform
