// X11 desktops as users run them, each on an Xvfb of its own with a private
// session bus: no window manager, a window manager, compositors that fade
// windows and draw shadows, both. Over a full-screen picture, with a small
// window to hold the keyboard, and on demand something moving on the screen.
// Shared by the desktops' tests and their benchmark.
#pragma once

#include <sys/types.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "support.h"

// Xlib's own type, named without its header, whose macros clash with others.
struct _XDisplay;

namespace testing_support {

struct X11DesktopKind {
  const char* name;
  // Started in this order; none for a bare X server.
  std::vector<std::vector<std::string>> programs;
  std::map<std::string, std::string> environment;
  bool windowManager;  // it sets _NET_SUPPORTING_WM_CHECK when it runs
  bool compositor;     // it owns _NET_WM_CM_S0 when it runs
};

// Every desktop the tests run on.
extern const std::vector<X11DesktopKind> kX11Desktops;

constexpr int kDesktopWidth = 1024, kDesktopHeight = 768;

// The picture over the whole screen: smooth colours with a fine grain,
// nothing like the grey face, lines and text of Kaplo's window.
Rgb BackgroundAt(int x, int y);

// A rectangle of the screen.
struct ScreenPlace {
  int x = 0, y = 0, width = 0, height = 0;
  bool operator==(const ScreenPlace& o) const {
    return x == o.x && y == o.y && width == o.width && height == o.height;
  }
  bool Holds(int px, int py) const {
    return px >= x && px < x + width && py >= y && py < y + height;
  }
};

class X11DesktopSession {
 public:
  // Starts the server, the bus and the desktop, shows the picture and the
  // window that holds the keyboard. Raises when a program of the desktop is
  // not installed or the desktop does not come up.
  explicit X11DesktopSession(const X11DesktopKind& kind);
  ~X11DesktopSession();
  X11DesktopSession(const X11DesktopSession&) = delete;
  X11DesktopSession& operator=(const X11DesktopSession&) = delete;

  const std::string& DisplayName() const { return server_.Name(); }
  unsigned long KeyboardHolder() const { return holder_; }

  // Gives `window` the keyboard, through the window manager where one runs;
  // true once the server says it has it.
  bool GiveKeyboard(unsigned long window);
  // Whether the keyboard is on `window`, its frame, or a window within it.
  bool HasKeyboard(unsigned long window);
  // The place of `window`'s frame (the window itself where none framed it).
  ScreenPlace PlaceOf(unsigned long window);

  // Starts a client that redraws a `width` x `height` window every 16 ms,
  // centred on `centre`'s middle and below the other windows; waits until it
  // is on the screen and gives its place. Ended with the session.
  ScreenPlace StartMovingClient(const ScreenPlace& centre, int width, int height);

 private:
  bool WaitForDesktop();
  void ShowBackground();
  unsigned long MakeWindow(int x, int y, int w, int h, const char* name, const char* type);
  bool RootProperty(const char* name);
  unsigned long TopLevelOf(unsigned long window);
  unsigned long FindViewable(const char* name);

  const X11DesktopKind& kind_;
  Xvfb server_{kDesktopWidth, kDesktopHeight, 24};
  std::string folder_;
  pid_t bus_ = -1;
  std::vector<pid_t> programs_;
  pid_t mover_ = -1;
  _XDisplay* display_ = nullptr;
  unsigned long root_ = 0;
  unsigned long holder_ = 0;
};

}  // namespace testing_support
