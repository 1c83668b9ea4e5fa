// Something moving on the screen, as a video or an animation is: a window of
// its own at the place asked for that draws a bar sliding across it every
// 16 ms, without a frame, never taking the keyboard, kept below the other
// windows where a window manager runs.
// usage: moving_client X Y WIDTH HEIGHT   (on $DISPLAY; runs until ended)
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: moving_client X Y WIDTH HEIGHT\n");
    return 2;
  }
  const int x = std::atoi(argv[1]), y = std::atoi(argv[2]);
  const int width = std::atoi(argv[3]), height = std::atoi(argv[4]);
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) {
    std::fprintf(stderr, "moving_client: cannot open the display\n");
    return 1;
  }
  const Window root = DefaultRootWindow(display);
  const Window window = XCreateSimpleWindow(display, root, x, y, width, height, 0, 0, 0x303030);
  XStoreName(display, window, "moving");
  XSizeHints size{};
  size.flags = USPosition | USSize;
  size.x = x, size.y = y, size.width = width, size.height = height;
  XSetWMNormalHints(display, window, &size);
  XWMHints hints{};
  hints.flags = InputHint;
  hints.input = False;
  XSetWMHints(display, window, &hints);
  // No decorations (the Motif hints' flags, functions, decorations, ...).
  const long motif[5] = {2, 0, 0, 0, 0};
  const Atom motifAtom = XInternAtom(display, "_MOTIF_WM_HINTS", False);
  XChangeProperty(display, window, motifAtom, motifAtom, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(motif), 5);
  const Atom below = XInternAtom(display, "_NET_WM_STATE_BELOW", False);
  XChangeProperty(display, window, XInternAtom(display, "_NET_WM_STATE", False), XA_ATOM, 32,
                  PropModeReplace, reinterpret_cast<const unsigned char*>(&below), 1);
  XMapWindow(display, window);
  GC gc = XCreateGC(display, window, 0, nullptr);
  const int bar = width / 8;
  for (unsigned step = 0;; ++step) {
    const int at = static_cast<int>(step * 7 % static_cast<unsigned>(width + bar)) - bar;
    XSetForeground(display, gc, 0x303030);
    XFillRectangle(display, window, gc, 0, 0, static_cast<unsigned>(width),
                   static_cast<unsigned>(height));
    XSetForeground(display, gc, 0xf0c000 ^ (step % 64) * 0x000404);
    XFillRectangle(display, window, gc, at, 0, static_cast<unsigned>(bar),
                   static_cast<unsigned>(height));
    XFlush(display);
    usleep(16000);
  }
}
