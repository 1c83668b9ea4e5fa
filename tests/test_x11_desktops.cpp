// The real program on X11 desktops as users run them: a window manager, a
// compositor that fades windows, both. On each, over a full-screen picture,
// Get NOW! and a series must leave the picture as it is where Kaplo's window
// stood, and the keyboard where the user has it.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "kaplo_process.h"
#include "support.h"

// clang-format off
// After everything else: Xlib's macros (None, Bool) clash with other headers.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
// clang-format on

using namespace testing_support;

namespace {

constexpr int kWidth = 1024, kHeight = 768;
// How far round the window a desktop may draw for it (frame, shadow).
constexpr int kMargin = 40;
// How many levels a pixel of a shot may be off the picture (a compositor's rounding).
constexpr int kLevels = 4;

struct Desktop {
  const char* name;
  std::vector<std::string> command;
  std::map<std::string, std::string> environment;
  bool windowManager;  // it sets _NET_SUPPORTING_WM_CHECK when it runs
  bool compositor;     // it owns _NET_WM_CM_S0 when it runs
};

// The desktop's name for the test's name and its output.
void PrintTo(const Desktop& desktop, std::ostream* out) { *out << desktop.name; }

const Desktop kDesktops[] = {
    {"Mutter", {"mutter", "--x11", "--replace"}, {}, true, true},
    {"PicomFading",
     {"picom", "--config", "/dev/null", "--backend", "xrender", "--fading", "--fade-out-step",
      "0.03", "--fade-in-step", "0.03"},
     {},
     false,
     true},
    {"Openbox", {"openbox"}, {}, true, false},
};

// The background: smooth colours with a fine grain, nothing like the grey
// face, lines and text of Kaplo's window.
Rgb BackgroundAt(int x, int y) {
  const int grain = ((x * 7 + y * 13) ^ (x * y)) % 9;
  return Rgb{static_cast<uint8_t>(40 + x * 180 / kWidth + grain),
             static_cast<uint8_t>(200 - y * 150 / kHeight + grain),
             static_cast<uint8_t>(60 + (x + y) * 120 / (kWidth + kHeight) + grain)};
}

std::string MakeFolder() {
  char pattern[] = "/tmp/kaplo-x11-desktop.XXXXXX";
  const char* made = mkdtemp(pattern);
  if (made == nullptr) throw std::runtime_error("cannot make a folder");
  return made;
}

double Now() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// The test's own connection: the background, the window that keeps the
// keyboard during the series, and what the server says of windows and focus.
class Screen {
 public:
  explicit Screen(const std::string& name) : dpy_(XOpenDisplay(name.c_str())) {
    if (dpy_ == nullptr) throw std::runtime_error("cannot open " + name);
    root_ = DefaultRootWindow(dpy_);
  }
  ~Screen() { XCloseDisplay(dpy_); }

  // Waits until the desktop runs as it says it does (up to a minute: a
  // desktop starts slowly on a busy machine).
  bool WaitForDesktop(const Desktop& desktop) {
    for (double end = Now() + 60; Now() < end;) {
      const bool managed = !desktop.windowManager || RootProperty("_NET_SUPPORTING_WM_CHECK");
      const bool composited =
          !desktop.compositor ||
          XGetSelectionOwner(dpy_, XInternAtom(dpy_, "_NET_WM_CM_S0", False)) != None;
      if (managed && composited) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
  }

  // A full-screen window showing the background, below every other.
  void ShowBackground() {
    const int screen = DefaultScreen(dpy_);
    const Pixmap pixmap = XCreatePixmap(dpy_, root_, kWidth, kHeight, DefaultDepth(dpy_, screen));
    XImage* image = XGetImage(dpy_, pixmap, 0, 0, kWidth, kHeight, AllPlanes, ZPixmap);
    for (int y = 0; y < kHeight; ++y) {
      for (int x = 0; x < kWidth; ++x) {
        const Rgb c = BackgroundAt(x, y);
        XPutPixel(image, x, y, (c.r << 16) | (c.g << 8) | c.b);
      }
    }
    GC gc = XCreateGC(dpy_, pixmap, 0, nullptr);
    XPutImage(dpy_, pixmap, gc, image, 0, 0, 0, 0, kWidth, kHeight);
    XFreeGC(dpy_, gc);
    XDestroyImage(image);
    const Window window =
        MakeWindow(0, 0, kWidth, kHeight, "background", "_NET_WM_WINDOW_TYPE_DESKTOP");
    XSetWindowBackgroundPixmap(dpy_, window, pixmap);
    XFreePixmap(dpy_, pixmap);
    XMapWindow(dpy_, window);
    XSync(dpy_, False);
  }

  // A small window away from Kaplo's, to hold the keyboard.
  Window ShowKeyboardHolder() {
    holder_ =
        MakeWindow(kWidth - 260, kHeight - 180, 200, 120, "holder", "_NET_WM_WINDOW_TYPE_NORMAL");
    XSetWindowBackground(dpy_, holder_, 0x204080);
    XMapWindow(dpy_, holder_);
    XSync(dpy_, False);
    return holder_;
  }

  // Gives `window` the keyboard, through the window manager where one runs;
  // true once the server says it has it.
  bool GiveKeyboard(Window window, bool windowManager) {
    for (double end = Now() + 20; Now() < end;) {
      if (windowManager) {
        XEvent event{};
        event.xclient.type = ClientMessage;
        event.xclient.window = window;
        event.xclient.message_type = XInternAtom(dpy_, "_NET_ACTIVE_WINDOW", False);
        event.xclient.format = 32;
        event.xclient.data.l[0] = 2;  // as a pager asks: the user's own choice
        event.xclient.data.l[1] = CurrentTime;
        XSendEvent(dpy_, root_, False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
      } else {
        XSetInputFocus(dpy_, window, RevertToParent, CurrentTime);
      }
      XSync(dpy_, False);
      for (int i = 0; i < 20; ++i) {
        if (HasKeyboard(window)) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
    }
    return false;
  }

  // Whether the keyboard is on `window`, its frame, or a window within it.
  bool HasKeyboard(Window window) {
    Window focus = None;
    int revert = 0;
    XGetInputFocus(dpy_, &focus, &revert);
    if (focus == None || focus == PointerRoot) return false;
    return TopLevelOf(focus) == TopLevelOf(window);
  }

  // The place of `window`'s frame (the window itself where none framed it).
  struct Place {
    int x = 0, y = 0, width = 0, height = 0;
    bool operator==(const Place& o) const {
      return x == o.x && y == o.y && width == o.width && height == o.height;
    }
  };
  Place PlaceOf(Window window) {
    XWindowAttributes attributes{};
    XGetWindowAttributes(dpy_, TopLevelOf(window), &attributes);
    return Place{attributes.x, attributes.y, attributes.width, attributes.height};
  }

 private:
  Window MakeWindow(int x, int y, int w, int h, const char* name, const char* type) {
    const Window window = XCreateSimpleWindow(dpy_, root_, x, y, w, h, 0, 0, 0);
    XStoreName(dpy_, window, name);
    const Atom typeAtom = XInternAtom(dpy_, type, False);
    XChangeProperty(dpy_, window, XInternAtom(dpy_, "_NET_WM_WINDOW_TYPE", False), XA_ATOM, 32,
                    PropModeReplace, reinterpret_cast<const unsigned char*>(&typeAtom), 1);
    // Placed where asked, as a window manager places windows that say so.
    XSizeHints hints{};
    hints.flags = USPosition | USSize;
    hints.x = x, hints.y = y, hints.width = w, hints.height = h;
    XSetWMNormalHints(dpy_, window, &hints);
    return window;
  }

  bool RootProperty(const char* name) {
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* value = nullptr;
    const bool found =
        XGetWindowProperty(dpy_, root_, XInternAtom(dpy_, name, False), 0, 1, False,
                           AnyPropertyType, &type, &format, &count, &after, &value) == Success &&
        count > 0;
    if (value != nullptr) XFree(value);
    return found;
  }

  Window TopLevelOf(Window window) {
    for (int depth = 0; depth < 64; ++depth) {
      Window root = None, parent = None;
      Window* children = nullptr;
      unsigned int count = 0;
      if (!XQueryTree(dpy_, window, &root, &parent, &children, &count)) return window;
      if (children != nullptr) XFree(children);
      if (parent == root || parent == None) return window;
      window = parent;
    }
    return window;
  }

  ::Display* dpy_;
  Window root_;
  Window holder_ = None;
};

// How many pixels of the shot, within the window's place and the margin
// round it, are off the background by more than a few levels.
int PixelsOffTheBackground(const std::string& path, const Screen::Place& place) {
  const Picture picture = ReadWithImageMagick(path);
  if (picture.width != kWidth || picture.height != kHeight) return -1;
  int off = 0;
  for (int y = std::max(0, place.y - kMargin);
       y < std::min(kHeight, place.y + place.height + kMargin); ++y) {
    for (int x = std::max(0, place.x - kMargin);
         x < std::min(kWidth, place.x + place.width + kMargin); ++x) {
      const Rgb shot = picture.At(x, y), wanted = BackgroundAt(x, y);
      if (std::abs(shot.r - wanted.r) > kLevels || std::abs(shot.g - wanted.g) > kLevels ||
          std::abs(shot.b - wanted.b) > kLevels) {
        ++off;
      }
    }
  }
  return off;
}

class X11Desktop : public ::testing::TestWithParam<Desktop> {
 protected:
  void SetUp() override {
    const Desktop& desktop = GetParam();
    folder_ = MakeFolder();
    mkdir((folder_ + "/run").c_str(), 0700);
    const std::map<std::string, std::string> session = {
        {"DISPLAY", server_.Name()},
        {"HOME", folder_},
        {"XDG_RUNTIME_DIR", folder_ + "/run"},
        {"DBUS_SESSION_BUS_ADDRESS", "unix:path=" + folder_ + "/run/bus"},
        // What the bus starts for the desktop carries it, to be ended with it.
        {"KAPLO_TEST_SESSION", folder_}};
    bus_ = Spawn(
        {"dbus-daemon", "--session", "--nofork", "--address=unix:path=" + folder_ + "/run/bus"},
        session, folder_ + "/bus.log");
    std::map<std::string, std::string> environment = session;
    environment.insert(desktop.environment.begin(), desktop.environment.end());
    desktop_ = Spawn(desktop.command, environment, folder_ + "/desktop.log");
    screen_ = std::make_unique<Screen>(server_.Name());
    ASSERT_TRUE(screen_->WaitForDesktop(desktop))
        << desktop.name << " did not start: " << RunCommand("cat " + folder_ + "/desktop.log");
    screen_->ShowBackground();
    holder_ = screen_->ShowKeyboardHolder();
  }
  void TearDown() override {
    screen_.reset();
    EndProcess(desktop_);
    for (const pid_t service : TaggedProcesses("KAPLO_TEST_SESSION=" + folder_))
      EndProcess(service);
    EndProcess(bus_);
    RunCommand("rm -rf '" + folder_ + "'");
  }

  Xvfb server_{kWidth, kHeight, 24};
  TempDriveC drive_;
  std::string folder_;
  pid_t bus_ = -1, desktop_ = -1;
  std::unique_ptr<Screen> screen_;
  Window holder_ = None;
};

// Waits until Kaplo's window is back (visible, where a window manager framed
// it), up to `seconds`.
bool WaitUntilBack(KaploProcess& kaplo, double seconds) {
  for (double end = Now() + seconds; Now() < end;) {
    if (!kaplo.VisibleKaploWindows().empty()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

TEST_P(X11Desktop, TheWindowIsInNoShotAndTheKeyboardStaysWhereTheUserHasIt) {
  const Desktop& desktop = GetParam();
  KaploProcess kaplo(server_.Name(), drive_.Path());
  const Window window = std::stoul(kaplo.WindowId());

  // Get NOW!: the keyboard in Kaplo's window before and after, the window
  // back in its place, the picture untouched round it.
  for (int shot = 0; shot < 6; ++shot) {
    ASSERT_TRUE(screen_->GiveKeyboard(window, desktop.windowManager));
    const Screen::Place place = screen_->PlaceOf(window);
    const size_t before = drive_.Files().size();
    kaplo.Xdotool("key alt+g");
    const auto files = WaitForFiles(drive_, before + 1, 20);
    ASSERT_EQ(files.size(), before + 1) << "Get NOW! " << shot << " wrote no file";
    ASSERT_TRUE(WaitUntilBack(kaplo, 10));
    EXPECT_EQ(PixelsOffTheBackground(drive_.File(files.back()), place), 0)
        << "Get NOW! " << shot << " shows Kaplo's window";
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_TRUE(screen_->HasKeyboard(window)) << "after Get NOW! " << shot;
    EXPECT_EQ(screen_->PlaceOf(window), place) << "after Get NOW! " << shot;
    RunCommand("rm -f '" + drive_.File(files.back()) + "'");
  }

  // A series while another window has the keyboard: it keeps it throughout.
  ASSERT_TRUE(screen_->GiveKeyboard(window, desktop.windowManager));
  const Screen::Place place = screen_->PlaceOf(window);
  StartSeries(kaplo, "1", "10");
  ASSERT_TRUE(screen_->GiveKeyboard(holder_, desktop.windowManager));
  ASSERT_TRUE(drive_.Files().empty()) << "the keyboard came too late to the other window";
  int samples = 0, lost = 0;
  for (double end = Now() + 30; Now() < end && drive_.Files().size() < 10; ++samples) {
    if (!screen_->HasKeyboard(holder_)) ++lost;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  // And after the last shot, once the window is back.
  for (double end = Now() + 1; Now() < end; ++samples) {
    if (!screen_->HasKeyboard(holder_)) ++lost;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_EQ(lost, 0) << "of " << samples << " readings of the keyboard during the series";
  const auto files = WaitForFiles(drive_, 10, 5);
  ASSERT_EQ(files.size(), 10u);
  for (const std::string& name : files) {
    EXPECT_EQ(PixelsOffTheBackground(drive_.File(name), place), 0) << name << " shows the window";
  }
  EXPECT_EQ(screen_->PlaceOf(window), place);
  EXPECT_EQ(kaplo.Close(), 0);
}

INSTANTIATE_TEST_SUITE_P(Desktops, X11Desktop, ::testing::ValuesIn(kDesktops),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
