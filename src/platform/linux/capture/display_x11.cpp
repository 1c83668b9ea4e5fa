#include "platform/linux/capture/display_x11.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <X11/extensions/Xrandr.h>
#include <sys/ipc.h>
#include <sys/mman.h>
#include <sys/shm.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/errors.h"
#include "platform/linux/capture/session_environment.h"

namespace platform {

namespace {

int trappedErrorCode = 0;

int RecordError(::Display*, XErrorEvent* event) {
  if (trappedErrorCode == 0) trappedErrorCode = event->error_code;
  return 0;
}

// Catches the X errors of the requests made while it lives, instead of
// Xlib's default handler, which ends the process.
class ErrorTrap {
 public:
  explicit ErrorTrap(::Display* dpy) : dpy_(dpy) {
    XSync(dpy_, False);
    trappedErrorCode = 0;
    previous_ = XSetErrorHandler(RecordError);
  }
  ~ErrorTrap() { Finish(); }
  // Waits for the server's answer to everything sent, then gives the first
  // error code seen (0 for none).
  int Finish() {
    if (previous_ != nullptr) {
      XSync(dpy_, False);
      XSetErrorHandler(previous_);
      previous_ = nullptr;
    }
    return trappedErrorCode;
  }

 private:
  ::Display* dpy_;
  XErrorHandler previous_ = nullptr;
};

// Catches the X errors of one request that has a reply, without the round
// trips of ErrorTrap: Xlib hands an error that comes in the reply's place to
// the handler, and the request's call then fails, so nothing needs syncing.
class ReplyErrorTrap {
 public:
  ReplyErrorTrap() {
    trappedErrorCode = 0;
    previous_ = XSetErrorHandler(RecordError);
  }
  ~ReplyErrorTrap() { XSetErrorHandler(previous_); }
  int Code() const { return trappedErrorCode; }

 private:
  XErrorHandler previous_;
};

// The server went away (killed, or its session ended). Xlib cannot go on
// with the connection and would end the program itself after several lines;
// one line says it, and exit() lets the window go while its toolkit stands.
int DisplayWentAway(::Display* dpy) {
  std::fprintf(stderr, "kaplo: the X display \"%s\" went away\n", DisplayString(dpy));
  std::exit(1);
}

std::string ErrorText(::Display* dpy, int code) {
  char text[256] = "";
  XGetErrorText(dpy, code, text, sizeof text);
  return std::string("X error: ") + text;
}

struct Rect {
  int x, y, width, height;
};

// An image the server sent, with its pixels: freed once on every way out.
struct DestroyImage {
  void operator()(XImage* image) const { XDestroyImage(image); }
};

// An image header over a shared-memory segment: the segment is not the
// image's to free, only the header is.
struct DestroyHeaderOnly {
  void operator()(XImage* image) const {
    image->data = nullptr;
    XDestroyImage(image);
  }
};
using ShmImageHeader = std::unique_ptr<XImage, DestroyHeaderOnly>;

// What RandR and Xlib hand out, each freed by its own call once.
struct FreeMonitors {
  void operator()(XRRMonitorInfo* monitors) const { XRRFreeMonitors(monitors); }
};
struct FreeScreenResources {
  void operator()(XRRScreenResources* resources) const { XRRFreeScreenResources(resources); }
};
struct FreeOutputInfo {
  void operator()(XRROutputInfo* output) const { XRRFreeOutputInfo(output); }
};
struct FreeWithXFree {
  void operator()(void* data) const { XFree(data); }
};

// A band of a one-shot copy: about a megabyte of 32-bit rows.
constexpr int kOneShotBandBytes = 1 << 20;

}  // namespace

// Our side of a shared-memory segment: it leaves our address space when its
// last holder lets go, the connection or a bitmap the pixels were lent to.
struct Segment {
  XShmSegmentInfo info{};
  size_t capacity = 0;
  ~Segment() {
    if (info.shmaddr != nullptr) shmdt(info.shmaddr);
  }
};

struct X11Display::Connection {
  ::Display* dpy = nullptr;
  Window root = 0;
  Visual* visual = nullptr;
  int depth = 0;
  bool shmUsable = false;
  bool hasMonitors = false;  // RandR 1.5 or later
  bool oneShot = false;      // copies go a band at a time, nothing is lent
  // One shot: the primary monitor, asked once.
  bool monitorKnown = false;
  Rect primary{};
  std::shared_ptr<Segment> segment;
  ShmImageHeader shmImage;  // over the segment, for one size

  ~Connection() {
    shmImage.reset();
    ReleaseSegment();
    if (dpy != nullptr) XCloseDisplay(dpy);
  }

  // Whether the segment's pixels are lent out, so that nothing may write them.
  bool Lent() const { return segment != nullptr && segment.use_count() > 1; }

  // The server lets go of the segment at once; our side once it is no longer lent.
  void ReleaseSegment() {
    if (segment == nullptr) return;
    XShmDetach(dpy, &segment->info);
    XSync(dpy, False);
    segment.reset();
  }

  // Makes every page of a new segment and maps it here in one call, rather
  // than one fault a page on the first copy (2,000 of them for a 1080p
  // screen, which a one-shot process pays in full). Kernels before 5.14
  // refuse it; the pages then come one fault at a time on first touch.
  static void Prefault(void* address, size_t bytes) {
#ifdef MADV_POPULATE_WRITE
    madvise(address, bytes, MADV_POPULATE_WRITE);
#else
    (void)address, (void)bytes;
#endif
  }

  // A segment of at least `bytes`, attached on both sides. The id is removed
  // at once, so the segment vanishes with the last attachment even if we die.
  bool EnsureSegment(size_t bytes) {
    if (segment != nullptr && segment->capacity >= bytes) return true;
    if (Lent()) return false;
    shmImage.reset();
    ReleaseSegment();
    const int id = shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
    if (id < 0) return false;
    void* address = shmat(id, nullptr, 0);
    shmctl(id, IPC_RMID, nullptr);
    if (address == reinterpret_cast<void*>(-1)) return false;
    Prefault(address, bytes);
    auto fresh = std::make_shared<Segment>();
    fresh->info.shmid = id;
    fresh->info.shmaddr = static_cast<char*>(address);
    fresh->info.readOnly = False;
    ErrorTrap trap(dpy);
    const Bool attached = XShmAttach(dpy, &fresh->info);
    if (!attached || trap.Finish() != 0) return false;  // `fresh` detaches our side
    fresh->capacity = bytes;
    segment = std::move(fresh);
    return true;
  }

  XImage* ShmImage(int w, int h) {
    if (shmImage && shmImage->width == w && shmImage->height == h) return shmImage.get();
    if (Lent()) return nullptr;
    shmImage.reset();
    XShmSegmentInfo probe{};
    ShmImageHeader image(XShmCreateImage(dpy, visual, depth, ZPixmap, nullptr, &probe, w, h));
    if (!image) return nullptr;
    size_t bytes = static_cast<size_t>(image->bytes_per_line) * image->height;
    // One shot: room for a whole band from the start, as the short last
    // band may come first (a BMP is read from the bottom up).
    const size_t stride = static_cast<size_t>(image->bytes_per_line);
    if (oneShot) bytes = std::max(bytes, kOneShotBandBytes / stride * stride);
    if (!EnsureSegment(bytes)) return nullptr;
    image->data = segment->info.shmaddr;
    image->obdata = reinterpret_cast<char*>(&segment->info);
    shmImage = std::move(image);
    return shmImage.get();
  }

  // The server cannot read our memory (a remote display): use the protocol from now on.
  void GiveUpSharedMemory() {
    shmImage.reset();
    ReleaseSegment();
    shmUsable = false;
  }

  // The primary monitor now; for one shot, as it was first asked.
  Rect PrimaryMonitor() {
    if (!monitorKnown) primary = AskPrimaryMonitor();
    monitorKnown = oneShot;
    return primary;
  }

  Rect AskPrimaryMonitor() {
    if (hasMonitors) {
      int count = 0;
      const std::unique_ptr<XRRMonitorInfo, FreeMonitors> monitors(
          XRRGetMonitors(dpy, root, True, &count));
      for (int i = 0; i < count; ++i) {
        const XRRMonitorInfo& monitor = monitors.get()[i];
        if (monitor.primary) return Rect{monitor.x, monitor.y, monitor.width, monitor.height};
      }
    }
    Window unusedRoot;
    int x, y;
    unsigned width = 0, height = 0, border, depthOfRoot;
    XGetGeometry(dpy, root, &unusedRoot, &x, &y, &width, &height, &border, &depthOfRoot);
    return Rect{0, 0, static_cast<int>(width), static_cast<int>(height)};
  }

  int BitsPerPixelOfDepth() const {
    int count = 0;
    const std::unique_ptr<XPixmapFormatValues, FreeWithXFree> formats(
        XListPixmapFormats(dpy, &count));
    int bpp = depth;
    for (int i = 0; i < count; ++i) {
      if (formats.get()[i].depth == depth) bpp = formats.get()[i].bits_per_pixel;
    }
    return bpp;
  }
};

X11Display::X11Display() = default;
X11Display::~X11Display() = default;

void X11Display::Open() {
  if (connection_) return;
  ::Display* dpy = XOpenDisplay(nullptr);
  if (dpy == nullptr) {
    throw EOutOfResources("Cannot open display \"" + EnvironmentText("DISPLAY") + "\"");
  }
  XSetIOErrorHandler(DisplayWentAway);
  auto connection = std::make_unique<Connection>();
  connection->dpy = dpy;
  const int screen = DefaultScreen(dpy);
  connection->root = RootWindow(dpy, screen);
  connection->visual = DefaultVisual(dpy, screen);
  connection->depth = DefaultDepth(dpy, screen);
  connection->shmUsable = XShmQueryExtension(dpy);
  int eventBase = 0, errorBase = 0, major = 0, minor = 0;
  connection->hasMonitors = XRRQueryExtension(dpy, &eventBase, &errorBase) &&
                            XRRQueryVersion(dpy, &major, &minor) &&
                            (major > 1 || (major == 1 && minor >= 5));
  connection_ = std::move(connection);
}

bool X11Display::ServerIsOnlyXWayland() {
  Open();
  ::Display* dpy = connection_->dpy;
  int opcode = 0, event = 0, error = 0;
  if (XQueryExtension(dpy, "XWAYLAND", &opcode, &event, &error)) return true;
  const std::unique_ptr<XRRScreenResources, FreeScreenResources> resources(
      XRRGetScreenResourcesCurrent(dpy, connection_->root));
  if (resources == nullptr) return false;
  for (int i = 0; i < resources->noutput; ++i) {
    const std::unique_ptr<XRROutputInfo, FreeOutputInfo> output(
        XRRGetOutputInfo(dpy, resources.get(), resources->outputs[i]));
    if (output != nullptr && std::strncmp(output->name, "XWAYLAND", 8) == 0) return true;
  }
  return false;
}

int X11Display::Width() {
  Open();
  return connection_->PrimaryMonitor().width;
}

int X11Display::Height() {
  Open();
  return connection_->PrimaryMonitor().height;
}

bool X11Display::UsesSharedMemory() {
  Open();
  return connection_->shmUsable;
}

PixelFormat X11Display::Format() {
  Open();
  Connection& c = *connection_;
  PixelFormat format;
  format.bitsPerPixel = c.BitsPerPixelOfDepth();
  const int visualClass = c.visual->c_class;
  const bool masked = visualClass == TrueColor || visualClass == DirectColor;
  if (masked) {
    format.redMask = static_cast<uint32_t>(c.visual->red_mask);
    format.greenMask = static_cast<uint32_t>(c.visual->green_mask);
    format.blueMask = static_cast<uint32_t>(c.visual->blue_mask);
  }
  if (!format.Indexed()) return format;

  // Every pixel value gets its colour: through the masks on a shallow true
  // colour screen, through the colour map otherwise.
  const size_t entries = size_t{1} << format.bitsPerPixel;
  format.palette.assign(entries, RGBQUAD{});
  if (masked) {
    PixelFormat byMasks = format;
    byMasks.bitsPerPixel = 32;
    for (size_t i = 0; i < entries; ++i)
      format.palette[i] = ColourOf(byMasks, static_cast<uint32_t>(i));
    return format;
  }
  const size_t mapped = std::min(entries, static_cast<size_t>(c.visual->map_entries));
  std::vector<XColor> colours(mapped);
  for (size_t i = 0; i < mapped; ++i) colours[i].pixel = i;
  ErrorTrap trap(c.dpy);
  XQueryColors(c.dpy, DefaultColormap(c.dpy, DefaultScreen(c.dpy)), colours.data(),
               static_cast<int>(mapped));
  if (trap.Finish() == 0) {
    for (size_t i = 0; i < mapped; ++i) {
      format.palette[i] = RGBQUAD{static_cast<uint8_t>(colours[i].blue >> 8),
                                  static_cast<uint8_t>(colours[i].green >> 8),
                                  static_cast<uint8_t>(colours[i].red >> 8), 0};
    }
  }
  return format;
}

namespace {

// Moves the rows of an X image into our layout: as they are where the server
// already uses it, pixel by pixel otherwise (a server of the other byte order).
void CopyImageRows(XImage* image, uint8_t* dst, int dstStride, int dstX, int bpp) {
  const bool sameLayout = image->bits_per_pixel == bpp &&
                          (bpp < 8 ? image->bitmap_bit_order == MSBFirst && (dstX * bpp) % 8 == 0
                                   : bpp == 8 || image->byte_order == LSBFirst);
  if (sameLayout) {
    const size_t bytes = (static_cast<size_t>(image->width) * bpp + 7) / 8;
    for (int y = 0; y < image->height; ++y) {
      std::memcpy(dst + static_cast<ptrdiff_t>(y) * dstStride + dstX * bpp / 8,
                  image->data + static_cast<ptrdiff_t>(y) * image->bytes_per_line, bytes);
    }
    return;
  }
  for (int y = 0; y < image->height; ++y) {
    uint8_t* row = dst + static_cast<ptrdiff_t>(y) * dstStride;
    for (int x = 0; x < image->width; ++x) {
      WritePixel(row, dstX + x, bpp, static_cast<uint32_t>(XGetPixel(image, x, y)));
    }
  }
}

}  // namespace

void X11Display::Grab(int x, int y, int w, int h, uint8_t* dst, int dstStride) {
  Open();
  Connection& c = *connection_;
  const Rect monitor = c.PrimaryMonitor();
  const int left = std::max(x, 0), top = std::max(y, 0);
  const int right = std::min(x + w, monitor.width), bottom = std::min(y + h, monitor.height);
  if (left >= right || top >= bottom) return;
  const int width = right - left, height = bottom - top;
  const int rootX = monitor.x + left, rootY = monitor.y + top;
  const int bpp = c.BitsPerPixelOfDepth();
  uint8_t* firstRow = dst + static_cast<ptrdiff_t>(top - y) * dstStride;

  // While the segment is lent, copies go through the plain protocol.
  if (c.shmUsable && !c.Lent()) {
    const int band = c.oneShot ? std::max(1, kOneShotBandBytes / (width * 4)) : height;
    bool copied = true;
    for (int row = 0; row < height && copied; row += band) {
      const int rows = std::min(band, height - row);
      XImage* image = c.ShmImage(width, rows);
      copied = image != nullptr;
      if (copied) {
        const ReplyErrorTrap trap;
        const Bool done = XShmGetImage(c.dpy, c.root, image, rootX, rootY + row, AllPlanes);
        copied = done && trap.Code() == 0;
      }
      if (copied) {
        CopyImageRows(image, firstRow + static_cast<ptrdiff_t>(row) * dstStride, dstStride,
                      left - x, bpp);
      }
    }
    if (copied) return;
    c.GiveUpSharedMemory();
  }
  ErrorTrap trap(c.dpy);
  const std::unique_ptr<XImage, DestroyImage> image(
      XGetImage(c.dpy, c.root, rootX, rootY, static_cast<unsigned>(width),
                static_cast<unsigned>(height), AllPlanes, ZPixmap));
  const int error = trap.Finish();
  if (image == nullptr || error != 0) {
    throw EOutOfResources(error != 0 ? ErrorText(c.dpy, error) : "");
  }
  CopyImageRows(image.get(), firstRow, dstStride, left - x, bpp);
}

void X11Display::PrepareForOneShot() {
  Open();
  connection_->oneShot = true;
}

bool X11Display::GrabIntoOwnMemory(int w, int h, LentPixels* out) {
  Open();
  Connection& c = *connection_;
  if (c.oneShot) return false;
  const Rect monitor = c.PrimaryMonitor();
  if (monitor.width != w || monitor.height != h) return false;
  return LendRows(0, h, w, out);
}

int X11Display::BandRows(int w, int h) {
  Open();
  Connection& c = *connection_;
  if (!c.oneShot || !c.shmUsable) return 0;
  const Rect monitor = c.PrimaryMonitor();
  if (monitor.width != w || monitor.height != h) return 0;
  return std::clamp(kOneShotBandBytes / RowStride(w, c.BitsPerPixelOfDepth()), 1, h);
}

bool X11Display::GrabRowsIntoOwnMemory(int y, int rows, int w, LentPixels* out) {
  Open();
  const Rect monitor = connection_->PrimaryMonitor();
  if (monitor.width != w || y < 0 || rows <= 0 || y + rows > monitor.height) return false;
  return LendRows(y, rows, w, out);
}

bool X11Display::LendRows(int y, int rows, int w, LentPixels* out) {
  Connection& c = *connection_;
  if (!c.shmUsable || c.Lent()) return false;
  XImage* image = c.ShmImage(w, rows);
  if (image == nullptr) return false;
  // Lent rows must be exactly in our layout, as the server's own byte order
  // and padding usually give them.
  const int bpp = c.BitsPerPixelOfDepth();
  const bool ourLayout =
      image->bits_per_pixel == bpp && image->bytes_per_line == RowStride(w, bpp) &&
      (bpp < 8 ? image->bitmap_bit_order == MSBFirst : bpp == 8 || image->byte_order == LSBFirst);
  if (!ourLayout) return false;
  const Rect monitor = c.PrimaryMonitor();
  const ReplyErrorTrap trap;
  const Bool done = XShmGetImage(c.dpy, c.root, image, monitor.x, monitor.y + y, AllPlanes);
  if (!done || trap.Code() != 0) {
    c.GiveUpSharedMemory();
    return false;
  }
  out->data = reinterpret_cast<uint8_t*>(c.segment->info.shmaddr);
  out->stride = image->bytes_per_line;
  out->lease = c.segment;
  return true;
}

}  // namespace platform
