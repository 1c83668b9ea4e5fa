#include "platform/linux/window/x11_hiding.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xrandr.h>
#include <X11/extensions/shape.h>

#include <string>
#include <thread>

#include "platform/errors.h"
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

}  // namespace

X11Hiding::X11Hiding(_XDisplay* display) : display_(display) {}

bool X11Hiding::HidesInPlace() const {
  int opcode = 0, event = 0, error = 0;
  if (XQueryExtension(display_, "XWAYLAND", &opcode, &event, &error)) return false;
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
  Leaving leaving{window, TopLevelOf(window), std::move(shown), inPlace, unmapHere, false, 0};
  if (inPlace) {
    const Atom opacity = Intern(display_, "_NET_WM_WINDOW_OPACITY");
    // An opacity the user gave the window comes back with it.
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* value = nullptr;
    if (XGetWindowProperty(display_, window, opacity, 0, 1, False, XA_CARDINAL, &type, &format,
                           &count, &after, &value) == Success &&
        value != nullptr) {
      if (format == 32 && count == 1) {
        leaving.hadOpacity = true;
        leaving.opacity = *reinterpret_cast<unsigned long*>(value);
      }
      XFree(value);
    }
    unsigned long transparent = 0;
    XChangeProperty(display_, window, opacity, XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(&transparent), 1);
    // The pointer goes through to what lies below, as if the window were gone.
    XShapeCombineRectangles(display_, window, ShapeInput, 0, 0, nullptr, 0, ShapeSet, Unsorted);
    CoverForRepaint(window);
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

bool X11Hiding::ReadPlaces(std::vector<Place>* places) const {
  places->clear();
  const Window root = DefaultRootWindow(display_);
  const int screenWidth = DisplayWidth(display_, DefaultScreen(display_));
  const int screenHeight = DisplayHeight(display_, DefaultScreen(display_));
  for (const Leaving& leaving : leaving_) {
    if (!leaving.inPlace) continue;
    ErrorTrap trap(display_);
    XWindowAttributes frame;
    int ownX = 0, ownY = 0;
    Window child = None;
    if (!XGetWindowAttributes(display_, leaving.frame, &frame) ||
        !XTranslateCoordinates(display_, leaving.window, root, 0, 0, &ownX, &ownY, &child)) {
      return false;
    }
    const int left = std::max(0, frame.x), top = std::max(0, frame.y);
    const int right = std::min(screenWidth, frame.x + frame.width + 2 * frame.border_width);
    const int bottom = std::min(screenHeight, frame.y + frame.height + 2 * frame.border_width);
    Place place;
    place.left = ownX - left;
    place.top = ownY - top;
    if (right > left && bottom > top) {
      XImage* image = XGetImage(display_, root, left, top, static_cast<unsigned>(right - left),
                                static_cast<unsigned>(bottom - top), AllPlanes, ZPixmap);
      if (image == nullptr) return false;
      place.pixels.width = right - left;
      place.pixels.height = bottom - top;
      place.pixels.pixels.resize(static_cast<size_t>(place.pixels.width) * place.pixels.height);
      for (int y = 0; y < place.pixels.height; ++y) {
        uint32_t* row = place.pixels.Row(y);
        for (int x = 0; x < place.pixels.width; ++x) {
          const unsigned long pixel = XGetPixel(image, x, y);
          row[x] = Channel(pixel, image->red_mask) << 16 | Channel(pixel, image->green_mask) << 8 |
                   Channel(pixel, image->blue_mask);
        }
      }
      XDestroyImage(image);
    }
    places->push_back(std::move(place));
  }
  return true;
}

bool X11Hiding::AnyTraceIn(const std::vector<Place>& places) const {
  size_t at = 0;
  for (const Leaving& leaving : leaving_) {
    if (!leaving.inPlace) continue;
    const Place& place = places[at++];
    if (ShowsTraceOf(place.pixels, place.left, place.top, leaving.shown)) return true;
  }
  return false;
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

void X11Hiding::WaitUntilGone(std::chrono::milliseconds limit) {
  using Clock = std::chrono::steady_clock;
  const Clock::time_point deadline = Clock::now() + limit;
  bool anyInPlace = false;
  for (const Leaving& leaving : leaving_) anyInPlace = anyInPlace || leaving.inPlace;
  const std::chrono::microseconds refresh = anyInPlace ? Refresh() : std::chrono::microseconds(500);
  std::vector<Place> before, now;
  bool haveBefore = false;
  for (;;) {
    bool framesGone = true;
    for (const Leaving& leaving : leaving_) {
      if (!leaving.inPlace && !FrameUnmapped(leaving)) framesGone = false;
    }
    if (framesGone && !anyInPlace) return;
    if (framesGone && ReadPlaces(&now)) {
      bool same = haveBefore && now.size() == before.size();
      for (size_t i = 0; same && i < now.size(); ++i)
        same = now[i].pixels.pixels == before[i].pixels.pixels;
      if (same && !AnyTraceIn(now)) return;
      before.swap(now);
      haveBefore = true;
    }
    if (Clock::now() >= deadline) {
      throw EOutOfResources("The desktop did not take Kaplo's window off the screen within " +
                            std::to_string(limit.count() / 1000) +
                            " seconds: the shot was not taken, so as not to show the window");
    }
    std::this_thread::sleep_for(refresh);
  }
}

void X11Hiding::Return() {
  const Atom opacity = Intern(display_, "_NET_WM_WINDOW_OPACITY");
  for (Leaving& leaving : leaving_) {
    if (!leaving.inPlace) {
      if (leaving.unmapHere) XMapWindow(display_, leaving.window);
      continue;
    }
    ErrorTrap trap(display_);
    if (leaving.hadOpacity) {
      XChangeProperty(display_, leaving.window, opacity, XA_CARDINAL, 32, PropModeReplace,
                      reinterpret_cast<unsigned char*>(&leaving.opacity), 1);
    } else {
      XDeleteProperty(display_, leaving.window, opacity);
    }
    XShapeCombineMask(display_, leaving.window, ShapeInput, 0, 0, None, ShapeSet);
  }
  leaving_.clear();
  for (Window cover : covers_) XDestroyWindow(display_, cover);
  covers_.clear();
  XFlush(display_);
}

void X11Hiding::CoverForRepaint(Window window) {
  // A compositor may repaint only the window itself for its new opacity,
  // leaving its shadow round it on the screen as it was (mutter). A window
  // of our own over it and its shadow, itself invisible and letting the
  // pointer through, has the compositor paint that whole place anew.
  const Window frame = TopLevelOf(window);
  XWindowAttributes attributes;
  if (!XGetWindowAttributes(display_, frame, &attributes)) return;
  constexpr int kShadow = 64;  // wider than the desktops' shadows
  XSetWindowAttributes cover{};
  cover.override_redirect = True;
  const Window root = DefaultRootWindow(display_);
  const Window made =
      XCreateWindow(display_, root, attributes.x - kShadow, attributes.y - kShadow,
                    static_cast<unsigned>(attributes.width + 2 * kShadow),
                    static_cast<unsigned>(attributes.height + 2 * kShadow), 0, CopyFromParent,
                    InputOutput, CopyFromParent, CWOverrideRedirect, &cover);
  unsigned long transparent = 0;
  XChangeProperty(display_, made, Intern(display_, "_NET_WM_WINDOW_OPACITY"), XA_CARDINAL, 32,
                  PropModeReplace, reinterpret_cast<unsigned char*>(&transparent), 1);
  XShapeCombineRectangles(display_, made, ShapeInput, 0, 0, nullptr, 0, ShapeSet, Unsorted);
  XMapWindow(display_, made);
  covers_.push_back(made);
}

}  // namespace platform
