#include "platform/linux/window/x11_hiding.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xdamage.h>
#include <X11/extensions/Xrandr.h>
#include <X11/extensions/shape.h>

#include <algorithm>
#include <string>
#include <thread>

#include "platform/errors.h"
#include "platform/linux/desktop/portal_request.h"
#include "platform/linux/window/window_trace.h"

namespace platform {

namespace {

Atom Intern(::Display* display, const char* name) { return XInternAtom(display, name, False); }

// Errors of requests on windows that may go meanwhile (a frame the window
// manager destroys) are expected: noted, not fatal.
bool errorSeen = false;
int NoteError(::Display*, XErrorEvent*) {
  errorSeen = true;
  return 0;
}

class ErrorTrap {
 public:
  explicit ErrorTrap(::Display* display) : display_(display) {
    XSync(display_, False);
    errorSeen = false;
    previous_ = XSetErrorHandler(NoteError);
  }
  ~ErrorTrap() {
    XSync(display_, False);
    XSetErrorHandler(previous_);
  }
  // Whether a request since the trap was set failed.
  bool Failed() {
    XSync(display_, False);
    return errorSeen;
  }

 private:
  ::Display* display_;
  int (*previous_)(::Display*, XErrorEvent*);
};

// A channel of a pixel to 8 bits, by its mask.
uint32_t Channel(unsigned long pixel, unsigned long mask) {
  if (mask == 0) return 0;
  int shift = 0;
  while (((mask >> shift) & 1) == 0) ++shift;
  const unsigned long top = mask >> shift;
  return static_cast<uint32_t>(((pixel >> shift) & top) * 255 / top);
}

// How far round a window's frame a compositor may draw for it (its shadow).
constexpr int kShadow = 64;

PixelRect Meet(const PixelRect& a, const PixelRect& b) {
  const int left = std::max(a.x, b.x), top = std::max(a.y, b.y);
  const int right = std::min(a.x + a.width, b.x + b.width);
  const int bottom = std::min(a.y + a.height, b.y + b.height);
  if (right <= left || bottom <= top) return PixelRect{};
  return PixelRect{left, top, right - left, bottom - top};
}

X11Hiding::Opacity ReadOpacity(::Display* display, Window window) {
  X11Hiding::Opacity read;
  Atom type = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* value = nullptr;
  if (XGetWindowProperty(display, window, Intern(display, "_NET_WM_WINDOW_OPACITY"), 0, 1, False,
                         XA_CARDINAL, &type, &format, &count, &after, &value) == Success &&
      value != nullptr) {
    if (format == 32 && count == 1) {
      read.had = true;
      read.value = *reinterpret_cast<unsigned long*>(value);
    }
    XFree(value);
  }
  return read;
}

void WriteOpacity(::Display* display, Window window, const X11Hiding::Opacity& opacity) {
  const Atom atom = Intern(display, "_NET_WM_WINDOW_OPACITY");
  if (opacity.had) {
    unsigned long value = opacity.value;
    XChangeProperty(display, window, atom, XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(&value), 1);
  } else {
    XDeleteProperty(display, window, atom);
  }
}

}  // namespace

X11Hiding::X11Hiding(_XDisplay* display) : display_(display) {}

X11Hiding::~X11Hiding() {
  if (painted_ != nullptr) XDestroyRegion(painted_);
  if (watch_ != nullptr) XCloseDisplay(watch_);
}

bool X11Hiding::HoldsTheScreen() const {
  int opcode = 0, event = 0, error = 0;
  return !XQueryExtension(display_, "XWAYLAND", &opcode, &event, &error);
}

bool X11Hiding::HidesInPlace() const {
  if (!HoldsTheScreen()) return false;
  const std::string selection = "_NET_WM_CM_S" + std::to_string(DefaultScreen(display_));
  return XGetSelectionOwner(display_, Intern(display_, selection.c_str())) != None;
}

X11Hiding::Window X11Hiding::TopLevelOf(Window window) const {
  ErrorTrap trap(display_);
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

void X11Hiding::Leave(Window window, Picture shown, bool inPlace, bool unmapHere) {
  Leaving leaving{window, TopLevelOf(window), std::move(shown), inPlace, unmapHere, {}, {}, {}, 0,
                  0};
  {
    // Where it stands now, before it goes.
    ErrorTrap trap(display_);
    const Window root = DefaultRootWindow(display_);
    XWindowAttributes frame;
    int ownX = 0, ownY = 0;
    Window child = None;
    if (XGetWindowAttributes(display_, leaving.frame, &frame) &&
        XTranslateCoordinates(display_, leaving.window, root, 0, 0, &ownX, &ownY, &child)) {
      const int margin = inPlace ? kShadow : 0;
      const PixelRect screen{0, 0, DisplayWidth(display_, DefaultScreen(display_)),
                             DisplayHeight(display_, DefaultScreen(display_))};
      leaving.place = Meet(screen, PixelRect{frame.x - margin, frame.y - margin,
                                             frame.width + 2 * frame.border_width + 2 * margin,
                                             frame.height + 2 * frame.border_width + 2 * margin});
      leaving.left = ownX - leaving.place.x;
      leaving.top = ownY - leaving.place.y;
    }
  }
  if (inPlace) {
    WatchPainting();
    // An opacity the user gave the window comes back with it. Compositors
    // take the opacity of the window they draw, the frame where a window
    // manager made one: some managers carry the window's own over to it,
    // others (marco) do not, so the frame is given it too.
    leaving.own = ReadOpacity(display_, window);
    const X11Hiding::Opacity transparent{true, 0};
    WriteOpacity(display_, window, transparent);
    if (leaving.frame != window) {
      ErrorTrap trap(display_);
      leaving.frames = ReadOpacity(display_, leaving.frame);
      WriteOpacity(display_, leaving.frame, transparent);
    }
    // The pointer goes through to what lies below, as if the window were gone.
    XShapeCombineRectangles(display_, window, ShapeInput, 0, 0, nullptr, 0, ShapeSet, Unsorted);
    CoverForRepaint(leaving.place);
  } else if (unmapHere) {
    XUnmapWindow(display_, window);
  }
  XFlush(display_);
  leaving_.push_back(std::move(leaving));
}

bool X11Hiding::FrameUnmapped(const Leaving& leaving) const {
  if (leaving.frame == leaving.window) return true;
  ErrorTrap trap(display_);
  XWindowAttributes attributes;
  // A frame destroyed is gone from the screen too.
  if (!XGetWindowAttributes(display_, leaving.frame, &attributes)) return true;
  return attributes.map_state == IsUnmapped;
}

void X11Hiding::WatchPainting() {
  if (watch_ == nullptr) {
    watch_ = XOpenDisplay(DisplayString(display_));
    int error = 0;
    if (watch_ != nullptr && !XDamageQueryExtension(watch_, &damageEvent_, &error)) {
      XCloseDisplay(watch_);
      watch_ = nullptr;
    }
  }
  if (watch_ == nullptr || rootDamage_ != 0) return;
  // What is drawn on the root window, a compositor's painting of the
  // screen, is told rectangle by rectangle; watched before the windows
  // change, so that no painting for the change goes untold.
  rootDamage_ = XDamageCreate(watch_, DefaultRootWindow(watch_), XDamageReportRawRectangles);
  if (painted_ != nullptr) XDestroyRegion(painted_);
  painted_ = XCreateRegion();
  XSync(watch_, False);
}

bool X11Hiding::PaintedOver() {
  // Without the extension the compositor's painting cannot be told: the
  // screen's pixels alone decide.
  if (watch_ == nullptr || painted_ == nullptr) return true;
  for (const Leaving& leaving : leaving_) {
    if (!leaving.inPlace || leaving.place.width <= 0) continue;
    if (XRectInRegion(painted_, leaving.place.x, leaving.place.y,
                      static_cast<unsigned>(leaving.place.width),
                      static_cast<unsigned>(leaving.place.height)) != RectangleIn) {
      return false;
    }
  }
  return true;
}

void X11Hiding::WatchOthers() {
  // Without the extension nothing is left out: what moves then holds the
  // shot back until it stops.
  if (watch_ == nullptr) return;
  std::vector<Window> ours = covers_;
  for (const Leaving& leaving : leaving_) ours.push_back(leaving.frame);
  Window root = None, parent = None;
  Window* children = nullptr;
  unsigned int count = 0;
  ErrorTrap trap(watch_);
  if (!XQueryTree(watch_, DefaultRootWindow(watch_), &root, &parent, &children, &count)) return;
  for (unsigned int i = 0; i < count; ++i) {
    const Window window = children[i];
    if (std::find(ours.begin(), ours.end(), window) != ours.end()) continue;
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(watch_, window, &attributes) || attributes.map_state != IsViewable ||
        attributes.c_class != InputOutput)
      continue;
    const PixelRect place{attributes.x, attributes.y,
                          attributes.width + 2 * attributes.border_width,
                          attributes.height + 2 * attributes.border_width};
    bool over = false;
    for (const Leaving& leaving : leaving_)
      over = over || (leaving.inPlace && Meet(place, leaving.place).width > 0);
    if (!over) continue;
    // Drawing into a window's children reaches the top-level window's own
    // picture, which the compositor draws: the whole window is watched.
    const Damage damage = XDamageCreate(watch_, window, XDamageReportNonEmpty);
    watched_.push_back(Watched{damage, window, place, false});
  }
  if (children != nullptr) XFree(children);
  XSync(watch_, False);
}

void X11Hiding::NoteOthersDrawing(std::vector<PixelRect>* moving) {
  if (watch_ == nullptr) return;
  // Every drawing the server carried out before this point has its event here.
  XSync(watch_, False);
  while (XPending(watch_) > 0) {
    XEvent event;
    XNextEvent(watch_, &event);
    if (event.type != damageEvent_ + XDamageNotify) continue;
    const auto& notify = reinterpret_cast<const XDamageNotifyEvent&>(event);
    if (notify.damage == rootDamage_) {
      XRectangle area = notify.area;
      XUnionRectWithRegion(&area, painted_, painted_);
      continue;
    }
    for (Watched& watched : watched_) {
      if (watched.damage != notify.damage || watched.drew) continue;
      watched.drew = true;
      moving->push_back(watched.place);
    }
  }
}

void X11Hiding::StopWatching() {
  if (watch_ == nullptr) return;
  ErrorTrap trap(watch_);
  for (const Watched& watched : watched_) XDamageDestroy(watch_, watched.damage);
  watched_.clear();
  if (rootDamage_ != 0) XDamageDestroy(watch_, rootDamage_);
  rootDamage_ = 0;
  XSync(watch_, True);
}

bool X11Hiding::ReadPlaces(std::vector<Picture>* places) const {
  places->clear();
  const Window root = DefaultRootWindow(display_);
  for (const Leaving& leaving : leaving_) {
    Picture pixels;
    if (leaving.place.width > 0) {
      ErrorTrap trap(display_);
      XImage* image = XGetImage(display_, root, leaving.place.x, leaving.place.y,
                                static_cast<unsigned>(leaving.place.width),
                                static_cast<unsigned>(leaving.place.height), AllPlanes, ZPixmap);
      if (image == nullptr) return false;
      pixels.width = leaving.place.width;
      pixels.height = leaving.place.height;
      pixels.pixels.resize(static_cast<size_t>(pixels.width) * pixels.height);
      const bool direct = image->bits_per_pixel == 32 && image->byte_order == LSBFirst &&
                          image->red_mask == 0xff0000 && image->green_mask == 0xff00 &&
                          image->blue_mask == 0xff;
      for (int y = 0; y < pixels.height; ++y) {
        uint32_t* row = pixels.Row(y);
        if (direct) {
          const auto* from = reinterpret_cast<const uint32_t*>(
              image->data + static_cast<size_t>(y) * image->bytes_per_line);
          for (int x = 0; x < pixels.width; ++x) row[x] = from[x] & 0xffffff;
          continue;
        }
        for (int x = 0; x < pixels.width; ++x) {
          const unsigned long pixel = XGetPixel(image, x, y);
          row[x] = Channel(pixel, image->red_mask) << 16 | Channel(pixel, image->green_mask) << 8 |
                   Channel(pixel, image->blue_mask);
        }
      }
      XDestroyImage(image);
    }
    places->push_back(std::move(pixels));
  }
  return true;
}

namespace {

// `moving` (screen rectangles) as rectangles of the pixels read at `place`.
std::vector<PixelRect> Within(const PixelRect& place, const std::vector<PixelRect>& moving) {
  std::vector<PixelRect> within;
  for (const PixelRect& rect : moving) {
    const PixelRect met = Meet(place, rect);
    if (met.width > 0)
      within.push_back(PixelRect{met.x - place.x, met.y - place.y, met.width, met.height});
  }
  return within;
}

}  // namespace

bool X11Hiding::AnyTraceIn(const std::vector<Picture>& places,
                           const std::vector<PixelRect>& moving) const {
  for (size_t i = 0; i < leaving_.size(); ++i) {
    const Leaving& leaving = leaving_[i];
    if (ShowsTraceOf(places[i], leaving.left, leaving.top, leaving.shown,
                     Within(leaving.place, moving)))
      return true;
  }
  return false;
}

bool X11Hiding::InPlaceStill(const std::vector<Picture>& before, const std::vector<Picture>& now,
                             const std::vector<PixelRect>& moving) const {
  if (before.size() != now.size()) return false;
  for (size_t i = 0; i < leaving_.size(); ++i) {
    if (!leaving_[i].inPlace) continue;
    const std::vector<PixelRect> aside = Within(leaving_[i].place, moving);
    const Picture& a = before[i];
    const Picture& b = now[i];
    if (a.width != b.width || a.height != b.height) return false;
    for (int y = 0; y < a.height; ++y) {
      const uint32_t* rowA = a.Row(y);
      const uint32_t* rowB = b.Row(y);
      for (int x = 0; x < a.width; ++x) {
        if (rowA[x] == rowB[x]) continue;
        bool leftOut = false;
        for (const PixelRect& rect : aside) leftOut = leftOut || rect.Holds(x, y);
        if (!leftOut) return false;
      }
    }
  }
  return true;
}

std::chrono::microseconds X11Hiding::Refresh() const {
  // The rate of the first lit screen; a compositor paints once a refresh.
  double hertz = 60;
  if (XRRScreenResources* resources =
          XRRGetScreenResourcesCurrent(display_, DefaultRootWindow(display_))) {
    for (int c = 0; c < resources->ncrtc && hertz == 60; ++c) {
      XRRCrtcInfo* crtc = XRRGetCrtcInfo(display_, resources, resources->crtcs[c]);
      if (crtc == nullptr) continue;
      for (int m = 0; m < resources->nmode; ++m) {
        const XRRModeInfo& mode = resources->modes[m];
        if (crtc->mode == mode.id && mode.hTotal != 0 && mode.vTotal != 0 && mode.dotClock != 0) {
          hertz = static_cast<double>(mode.dotClock) / (mode.hTotal * mode.vTotal);
        }
      }
      XRRFreeCrtcInfo(crtc);
    }
    XRRFreeScreenResources(resources);
  }
  if (hertz < 20 || hertz > 500) hertz = 60;
  return std::chrono::microseconds(static_cast<long>(1e6 / hertz));
}

bool X11Hiding::WaitUntilGone(std::chrono::milliseconds limit) {
  using Clock = std::chrono::steady_clock;
  const Clock::time_point deadline = Clock::now() + limit;
  const bool readable = HoldsTheScreen();
  bool anyInPlace = false;
  for (const Leaving& leaving : leaving_) anyInPlace = anyInPlace || leaving.inPlace;
  // A compositor paints once a refresh; without one, the windows below
  // repaint as their programs get to it.
  const std::chrono::microseconds pause = anyInPlace ? Refresh() : std::chrono::microseconds(1000);
  if (anyInPlace) WatchOthers();
  struct Unwatch {
    X11Hiding* hiding;
    ~Unwatch() { hiding->StopWatching(); }
  } unwatch{this};
  std::vector<Picture> before, now;
  std::vector<PixelRect> moving;
  bool haveBefore = false;
  for (;;) {
    bool framesGone = true;
    for (const Leaving& leaving : leaving_) {
      if (!leaving.inPlace && !FrameUnmapped(leaving)) framesGone = false;
    }
    if (framesGone && !readable) return false;
    if (framesGone && ReadPlaces(&now)) {
      NoteOthersDrawing(&moving);
      // Where a compositor draws, it must also have painted the whole place
      // since (a compositor may first paint the window alone and its shadow
      // a frame later) and come to rest there (a fade).
      const bool still = !anyInPlace || (haveBefore && InPlaceStill(before, now, moving));
      if (still && PaintedOver() && !AnyTraceIn(now, moving)) return true;
      before.swap(now);
      haveBefore = true;
    }
    if (Clock::now() >= deadline) throw EOutOfResources(WindowStillShownText(limit));
    std::this_thread::sleep_for(pause);
  }
}

void X11Hiding::Return() {
  StopWatching();
  for (Leaving& leaving : leaving_) {
    if (!leaving.inPlace) {
      if (leaving.unmapHere) XMapWindow(display_, leaving.window);
      continue;
    }
    ErrorTrap trap(display_);
    WriteOpacity(display_, leaving.window, leaving.own);
    if (leaving.frame != leaving.window) WriteOpacity(display_, leaving.frame, leaving.frames);
    XShapeCombineMask(display_, leaving.window, ShapeInput, 0, 0, None, ShapeSet);
  }
  leaving_.clear();
  for (Window cover : covers_) XDestroyWindow(display_, cover);
  covers_.clear();
  XFlush(display_);
}

void X11Hiding::CoverForRepaint(const PixelRect& place) {
  // A compositor may repaint only the window itself for its new opacity,
  // leaving its shadow round it on the screen as it was (mutter). A window
  // of our own over it and its shadow, itself invisible and letting the
  // pointer through, has the compositor paint that whole place anew. Its
  // pixels are fully transparent (a visual with alpha), so that it shows
  // nothing even where a compositor draws it before it reads its opacity;
  // a window of the screen's own visual would show what its pixmap held.
  if (place.width <= 0) return;
  XVisualInfo visual;
  if (!XMatchVisualInfo(display_, DefaultScreen(display_), 32, TrueColor, &visual)) return;
  const Window root = DefaultRootWindow(display_);
  XSetWindowAttributes cover{};
  cover.override_redirect = True;
  cover.colormap = XCreateColormap(display_, root, visual.visual, AllocNone);
  cover.background_pixel = 0;
  cover.border_pixel = 0;
  const Window made = XCreateWindow(
      display_, root, place.x, place.y, static_cast<unsigned>(place.width),
      static_cast<unsigned>(place.height), 0, visual.depth, InputOutput, visual.visual,
      CWOverrideRedirect | CWColormap | CWBackPixel | CWBorderPixel, &cover);
  XFreeColormap(display_, cover.colormap);
  unsigned long transparent = 0;
  XChangeProperty(display_, made, Intern(display_, "_NET_WM_WINDOW_OPACITY"), XA_CARDINAL, 32,
                  PropModeReplace, reinterpret_cast<unsigned char*>(&transparent), 1);
  XShapeCombineRectangles(display_, made, ShapeInput, 0, 0, nullptr, 0, ShapeSet, Unsorted);
  XMapWindow(display_, made);
  covers_.push_back(made);
}

}  // namespace platform
