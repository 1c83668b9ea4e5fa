// Makes a picture (a binary PPM, P6, 8 bits a channel) the background of the
// X root window, so that benchmarks copy and encode something photo-like
// rather than a blank screen.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

// Reads the picture into memory, repacks its pixels into the screen's own format and hands them to
// the X server as a pixmap that becomes the root window's background. The header is checked before
// the display is opened, so a file refused there leaves the screen as it was. The server keeps the
// background after the program has left, so the pixmap can be freed here.
int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: paint_root PICTURE.ppm\n");
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  std::string magic;
  int width = 0, height = 0, maximum = 0;
  in >> magic >> width >> height >> maximum;
  // Exactly one whitespace byte parts the header from the pixels; skipping more could eat pixel
  // bytes that look like blanks.
  in.get();
  if (magic != "P6" || width <= 0 || height <= 0 || maximum != 255) {
    std::fprintf(stderr, "paint_root: %s is not an 8-bit binary PPM\n", argv[1]);
    return 1;
  }
  std::vector<unsigned char> rgb(static_cast<size_t>(width) * height * 3);
  in.read(reinterpret_cast<char*>(rgb.data()), static_cast<std::streamsize>(rgb.size()));
  Display* dpy = XOpenDisplay(nullptr);
  if (dpy == nullptr) {
    std::fprintf(stderr, "paint_root: cannot open the display\n");
    return 1;
  }
  const int screen = DefaultScreen(dpy);
  const Window root = RootWindow(dpy, screen);
  const int depth = DefaultDepth(dpy, screen);
  Visual* visual = DefaultVisual(dpy, screen);
  XImage* image = XCreateImage(dpy, visual, depth, ZPixmap, 0, nullptr, width, height, 32, 0);
  // Allocated only now, as XCreateImage works out bytes_per_line, padding included; from the C
  // heap, as XDestroyImage frees it.
  image->data = static_cast<char*>(calloc(static_cast<size_t>(image->bytes_per_line), height));
  // Each channel placed under the visual's mask, whatever the depth.
  auto place = [](unsigned value, unsigned long mask) {
    // For the mask 0xF800 shift ends at 11 and bits at 5, so 255 becomes 31 << 11, which is
    // 0xF800.
    int shift = 0, bits = 0;
    while (mask != 0 && (mask & 1) == 0) mask >>= 1, ++shift;
    while (mask & 1) mask >>= 1, ++bits;
    return static_cast<unsigned long>(value >> (8 - bits)) << shift;
  };
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const unsigned char* p = &rgb[(static_cast<size_t>(y) * width + x) * 3];
      XPutPixel(image, x, y,
                place(p[0], visual->red_mask) | place(p[1], visual->green_mask) |
                    place(p[2], visual->blue_mask));
    }
  }
  const Pixmap pixmap = XCreatePixmap(dpy, root, width, height, depth);
  GC gc = XCreateGC(dpy, pixmap, 0, nullptr);
  XPutImage(dpy, pixmap, gc, image, 0, 0, 0, 0, width, height);
  XSetWindowBackgroundPixmap(dpy, root, pixmap);
  // Setting the background repaints nothing by itself; clearing the window draws it.
  XClearWindow(dpy, root);
  XFreeGC(dpy, gc);
  XFreePixmap(dpy, pixmap);
  XDestroyImage(image);
  XSync(dpy, False);
  XCloseDisplay(dpy);
  return 0;
}
