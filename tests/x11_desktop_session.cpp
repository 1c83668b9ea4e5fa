/*
 * Brings up one desktop from the table below on a private X server and drives it over its own Xlib
 * connection. Construction keeps a fixed order: folder, bus, desktop programs, connection, wait,
 * picture, keyboard holder; the destructor works back from the clients to the folder. The kind's
 * windowManager and compositor flags steer the rest: what the wait looks for, how the keyboard is
 * handed over and who stacks the moving client. Questions of focus and place go through
 * TopLevelOf, so a window and its frame count as one.
 */
#include "x11_desktop_session.h"

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <stdexcept>
#include <thread>

// clang-format off
// After everything else: Xlib's macros (None, Bool) clash with other headers.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
// clang-format on

namespace testing_support {

// The flags must match what the programs do: one set for a program that never announces itself
// makes WaitForDesktop run out and the constructor throw. Picom alone manages no windows, so
// PicomFading leaves the first flag false. The empty picom configuration and the in-memory
// settings backend keep the user's own settings out of the runs.
const std::vector<X11DesktopKind> kX11Desktops = {
    {"Bare", {}, {}, false, false},
    {"Openbox", {{"openbox"}}, {}, true, false},
    {"Mutter", {{"mutter", "--x11", "--replace"}}, {}, true, true},
    {"PicomFading",
     {{"picom", "--config", "/dev/null", "--backend", "xrender", "--fading", "--fade-out-step",
       "0.03", "--fade-in-step", "0.03"}},
     {},
     false,
     true},
    {"PicomShadowsFadingOverOpenbox",
     {{"openbox"}, {"picom", "--config", "/dev/null", "--shadow", "--fading"}},
     {},
     true,
     true},
    {"XcompmgrOverOpenbox", {{"openbox"}, {"xcompmgr", "-c", "-f"}}, {}, true, true},
    {"MarcoCompositing",
     {{"marco", "--composite", "--replace", "--sm-disable"}},
     {{"GSETTINGS_BACKEND", "memory"}},
     true,
     true},
    {"Xfwm4Compositing",
     {{"xfwm4", "--compositor=on", "--vblank=off", "--replace"}},
     {{"GSETTINGS_BACKEND", "memory"}},
     true,
     true},
};

namespace {

// Seconds on the steady clock, so a change of the system's time neither shortens nor stretches a
// deadline.
double Now() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

void Pause(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

bool OnPath(const std::string& program) {
  const char* path = std::getenv("PATH");
  std::string folders = path != nullptr ? path : "/usr/bin:/bin";
  // With "/usr/bin:/bin" (13 characters) start goes 0, 9, 14 and the loop ends; the last folder
  // has no colon after it, so its end is the string's length.
  for (size_t start = 0; start <= folders.size();) {
    size_t end = folders.find(':', start);
    if (end == std::string::npos) end = folders.size();
    if (access((folders.substr(start, end - start) + "/" + program).c_str(), X_OK) == 0)
      return true;
    start = end + 1;
  }
  return false;
}

// Windows come and go under the test's feet (frames a window manager
// destroys): a request on one gone is no fault of the test.
int IgnoreError(::Display*, XErrorEvent*) { return 0; }

std::string MakeFolder() {
  // mkdtemp writes the final name into this array, so it must be writable; the return copies it
  // into a string before the array goes.
  char pattern[] = "/tmp/kaplo-x11-desktop.XXXXXX";
  const char* made = mkdtemp(pattern);
  if (made == nullptr) throw std::runtime_error("cannot make a folder");
  return made;
}

}  // namespace

Rgb BackgroundAt(int x, int y) {
  // The grain is 0 to 8 for points on the screen and keeps neighbouring pixels apart. At (100, 50)
  // it is 5838 % 9 = 6, giving the colour (63, 197, 76). The largest channel value on the screen
  // is below 256, so no cast wraps.
  const int grain = ((x * 7 + y * 13) ^ (x * y)) % 9;
  return Rgb{static_cast<uint8_t>(40 + x * 180 / kDesktopWidth + grain),
             static_cast<uint8_t>(200 - y * 150 / kDesktopHeight + grain),
             static_cast<uint8_t>(60 + (x + y) * 120 / (kDesktopWidth + kDesktopHeight) + grain)};
}

// kind_ is a reference: the kind must outlive the session, as the entries of kX11Desktops do.
X11DesktopSession::X11DesktopSession(const X11DesktopKind& kind) : kind_(kind) {
  for (const auto& program : kind.programs) {
    // Setup installs every desktop: one missing is a fault, not a case to skip.
    if (!OnPath(program[0]))
      throw std::runtime_error(program[0] + " is not installed (scripts/setup.sh installs it)");
  }
  folder_ = MakeFolder();
  // Made before the bus starts, because the bus puts its socket in it; open to the owner alone, as
  // a runtime folder has to be.
  mkdir((folder_ + "/run").c_str(), 0700);
  std::map<std::string, std::string> session = {
      {"DISPLAY", server_.Name()},
      {"HOME", folder_},
      {"XDG_RUNTIME_DIR", folder_ + "/run"},
      {"DBUS_SESSION_BUS_ADDRESS", "unix:path=" + folder_ + "/run/bus"},
      // What the bus starts for the desktop carries it, to be ended with it.
      {"KAPLO_TEST_SESSION", folder_}};
  bus_ =
      Spawn({"dbus-daemon", "--session", "--nofork", "--address=unix:path=" + folder_ + "/run/bus"},
            session, folder_ + "/bus.log");
  // insert leaves existing keys alone, so a kind can add variables but not replace DISPLAY, HOME
  // or the bus address.
  session.insert(kind.environment.begin(), kind.environment.end());
  for (const auto& program : kind.programs)
    programs_.push_back(Spawn(program, session, folder_ + "/desktop.log"));
  // Xlib's default handler ends the process on an error; this one holds for the whole process, not
  // just this connection.
  XSetErrorHandler(IgnoreError);
  display_ = XOpenDisplay(server_.Name().c_str());
  if (display_ == nullptr) throw std::runtime_error("cannot open " + server_.Name());
  root_ = DefaultRootWindow(display_);
  if (!WaitForDesktop()) {
    throw std::runtime_error(std::string(kind.name) +
                             " did not start: " + RunCommand("cat " + folder_ + "/desktop.log"));
  }
  ShowBackground();
  // At (764, 588) and 200 by 120, which leaves 60 pixels to the right and bottom edges.
  holder_ = MakeWindow(kDesktopWidth - 260, kDesktopHeight - 180, 200, 120, "holder",
                       "_NET_WM_WINDOW_TYPE_NORMAL");
  XSetWindowBackground(display_, holder_, 0x204080);
  XMapWindow(display_, holder_);
  XSync(display_, False);
}

// The connection closes while the server still runs, since server_ is destroyed after this body.
// The folder goes last: it holds the logs and the bus's socket. A process id still at -1 was not
// started and is skipped.
X11DesktopSession::~X11DesktopSession() {
  if (mover_ > 0) EndProcess(mover_);
  if (display_ != nullptr) XCloseDisplay(display_);
  for (auto it = programs_.rbegin(); it != programs_.rend(); ++it) EndProcess(*it);
  for (const pid_t service : TaggedProcesses("KAPLO_TEST_SESSION=" + folder_)) EndProcess(service);
  if (bus_ > 0) EndProcess(bus_);
  if (!folder_.empty()) RunCommand("rm -rf '" + folder_ + "'");
}

bool X11DesktopSession::WaitForDesktop() {
  // Up to a minute: a desktop starts slowly on a busy machine.
  for (double end = Now() + 60; Now() < end;) {
    // A kind without a flag passes that half at once, so a bare server is ready on the first
    // round.
    const bool managed = !kind_.windowManager || RootProperty("_NET_SUPPORTING_WM_CHECK");
    const bool composited =
        !kind_.compositor ||
        XGetSelectionOwner(display_, XInternAtom(display_, "_NET_WM_CM_S0", False)) != None;
    if (managed && composited) return true;
    Pause(50);
  }
  return false;
}

void X11DesktopSession::ShowBackground() {
  const int screen = DefaultScreen(display_);
  const Pixmap pixmap = XCreatePixmap(display_, root_, kDesktopWidth, kDesktopHeight,
                                      static_cast<unsigned>(DefaultDepth(display_, screen)));
  // Read back just to get an image in the server's own pixel layout; the loop overwrites every
  // pixel of it.
  XImage* image =
      XGetImage(display_, pixmap, 0, 0, kDesktopWidth, kDesktopHeight, AllPlanes, ZPixmap);
  for (int y = 0; y < kDesktopHeight; ++y) {
    for (int x = 0; x < kDesktopWidth; ++x) {
      const Rgb c = BackgroundAt(x, y);
      XPutPixel(image, x, y, (c.r << 16) | (c.g << 8) | c.b);
    }
  }
  GC gc = XCreateGC(display_, pixmap, 0, nullptr);
  XPutImage(display_, pixmap, gc, image, 0, 0, 0, 0, kDesktopWidth, kDesktopHeight);
  XFreeGC(display_, gc);
  XDestroyImage(image);
  const Window window =
      MakeWindow(0, 0, kDesktopWidth, kDesktopHeight, "background", "_NET_WM_WINDOW_TYPE_DESKTOP");
  // As the window's background, the picture is repainted by the server wherever it is uncovered,
  // so no code here has to answer expose events.
  XSetWindowBackgroundPixmap(display_, window, pixmap);
  // Frees the name alone: the server keeps the pixels as long as the window uses them.
  XFreePixmap(display_, pixmap);
  XMapWindow(display_, window);
  XSync(display_, False);
}

// Asks again each round, about every 200 ms, because a request can come to nothing, for instance
// while the window is not yet viewable.
bool X11DesktopSession::GiveKeyboard(unsigned long window) {
  for (double end = Now() + 20; Now() < end;) {
    if (kind_.windowManager) {
      XEvent event{};
      event.xclient.type = ClientMessage;
      event.xclient.window = window;
      event.xclient.message_type = XInternAtom(display_, "_NET_ACTIVE_WINDOW", False);
      event.xclient.format = 32;
      event.xclient.data.l[0] = 2;  // as a pager asks: the user's own choice
      event.xclient.data.l[1] = CurrentTime;
      // Sent to the root with these masks, the message reaches the window manager, which then
      // decides about the focus.
      XSendEvent(display_, root_, False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
    } else {
      XSetInputFocus(display_, window, RevertToParent, CurrentTime);
    }
    XSync(display_, False);
    for (int i = 0; i < 20; ++i) {
      if (HasKeyboard(window)) return true;
      Pause(10);
    }
  }
  return false;
}

bool X11DesktopSession::HasKeyboard(unsigned long window) {
  Window focus = None;
  int revert = 0;
  XGetInputFocus(display_, &focus, &revert);
  // Neither value is a window, so there is no tree to walk up from.
  if (focus == None || focus == PointerRoot) return false;
  return TopLevelOf(focus) == TopLevelOf(window);
}

ScreenPlace X11DesktopSession::PlaceOf(unsigned long window) {
  // Zeroed first, so a window that is gone gives an empty place at 0, 0.
  XWindowAttributes attributes{};
  XGetWindowAttributes(display_, TopLevelOf(window), &attributes);
  return ScreenPlace{attributes.x, attributes.y, attributes.width, attributes.height};
}

ScreenPlace X11DesktopSession::StartMovingClient(const ScreenPlace& centre, int width, int height) {
  // Middle on middle: for a centre at x 100, 400 wide, and a client 200 wide, x is 100 + 200 - 100
  // = 200.
  const int x = centre.x + centre.width / 2 - width / 2;
  const int y = centre.y + centre.height / 2 - height / 2;
  mover_ = Spawn({MOVING_CLIENT, std::to_string(x), std::to_string(y), std::to_string(width),
                  std::to_string(height)},
                 {{"DISPLAY", server_.Name()}}, folder_ + "/moving.log");
  for (double end = Now() + 20; Now() < end; Pause(20)) {
    const Window mover = FindViewable("moving");
    if (mover == None) continue;
    if (!kind_.windowManager) {
      // Without a window manager to keep it below, it goes right above the
      // picture: under every other window.
      Window rootReturn = None, parent = None;
      Window* children = nullptr;
      unsigned int count = 0;
      XQueryTree(display_, root_, &rootReturn, &parent, &children, &count);
      // XQueryTree lists children from the bottom of the stack up, so the first is the lowest.
      const Window lowest = count > 0 ? children[0] : None;
      if (children != nullptr) XFree(children);
      XWindowChanges changes{};
      changes.sibling = lowest;
      changes.stack_mode = Above;
      // A window cannot be its own sibling; the server would refuse the request.
      if (lowest != mover) XConfigureWindow(display_, mover, CWSibling | CWStackMode, &changes);
      XSync(display_, False);
    }
    // Under a window manager this is the frame's place, which can be larger than the size asked
    // for.
    return PlaceOf(mover);
  }
  throw std::runtime_error("the moving client did not come: " +
                           RunCommand("cat " + folder_ + "/moving.log"));
}

// The window comes back unmapped, with its type and hints already set, because a window manager
// reads them when the window is mapped.
unsigned long X11DesktopSession::MakeWindow(int x, int y, int w, int h, const char* name,
                                            const char* type) {
  const Window window = XCreateSimpleWindow(display_, root_, x, y, static_cast<unsigned>(w),
                                            static_cast<unsigned>(h), 0, 0, 0);
  XStoreName(display_, window, name);
  const Atom typeAtom = XInternAtom(display_, type, False);
  // Xlib takes format 32 data as an array of longs, which is what an Atom is in memory, even where
  // a long has 64 bits.
  XChangeProperty(display_, window, XInternAtom(display_, "_NET_WM_WINDOW_TYPE", False), XA_ATOM,
                  32, PropModeReplace, reinterpret_cast<const unsigned char*>(&typeAtom), 1);
  // Placed where asked, as a window manager places windows that say so.
  XSizeHints hints{};
  hints.flags = USPosition | USSize;
  hints.x = x, hints.y = y, hints.width = w, hints.height = h;
  XSetWMNormalHints(display_, window, &hints);
  return window;
}

bool X11DesktopSession::RootProperty(const char* name) {
  Atom type = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* value = nullptr;
  // A missing property also returns Success, with a count of 0, so both tests are needed.
  const bool found =
      XGetWindowProperty(display_, root_, XInternAtom(display_, name, False), 0, 1, False,
                         AnyPropertyType, &type, &format, &count, &after, &value) == Success &&
      count > 0;
  if (value != nullptr) XFree(value);
  return found;
}

// The same walk as the program's own, kept here on purpose: the test reads
// the X server by itself rather than through the code it checks.
unsigned long X11DesktopSession::TopLevelOf(unsigned long window) {
  // For a client in a frame, the first step moves to the frame and the second finds the root as
  // parent and returns the frame. The root itself has no parent and is returned as it is. The
  // bound of 64 ends the walk even if windows are reparented meanwhile.
  for (int depth = 0; depth < 64; ++depth) {
    Window root = None, parent = None;
    Window* children = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(display_, window, &root, &parent, &children, &count)) return window;
    if (children != nullptr) XFree(children);
    if (parent == root || parent == None) return window;
    window = parent;
  }
  return window;
}

// A viewable window named `name`, a top level or within one (its frame).
unsigned long X11DesktopSession::FindViewable(const char* name) {
  std::vector<Window> pending{root_};
  while (!pending.empty()) {
    const Window window = pending.back();
    pending.pop_back();
    char* title = nullptr;
    if (window != root_ && XFetchName(display_, window, &title) && title != nullptr) {
      const bool named = std::string(title) == name;
      XFree(title);
      XWindowAttributes attributes{};
      if (named && XGetWindowAttributes(display_, window, &attributes) &&
          attributes.map_state == IsViewable)
        return window;
    }
    Window rootReturn = None, parent = None;
    Window* children = nullptr;
    unsigned int count = 0;
    if (XQueryTree(display_, window, &rootReturn, &parent, &children, &count)) {
      // Pushed for windows of other names and hidden ones too, since the one sought may lie
      // deeper. The last pushed is taken first, so siblings are searched from the top of the stack
      // down.
      pending.insert(pending.end(), children, children + count);
      if (children != nullptr) XFree(children);
    }
  }
  return None;
}

}  // namespace testing_support
