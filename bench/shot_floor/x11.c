/* The floor's way to an X screen: a band at a time through a 1 MB shared
 * segment, as kaplo copies a one-shot screen. */
#define _GNU_SOURCE
#include <X11/Xlib.h>
#include <X11/extensions/XShm.h>
#include <stddef.h>
#include <sys/ipc.h>
#include <sys/mman.h>
#include <sys/shm.h>

#include "shot_floor.h"

void Shoot(int quality) {
  Display* dpy = XOpenDisplay(NULL);
  if (dpy == NULL) Fail("cannot open the display");
  const int screen = DefaultScreen(dpy);
  const int width = DisplayWidth(dpy, screen), height = DisplayHeight(dpy, screen);
  const int band = BAND_BYTES / (width * 4);
  XShmSegmentInfo info = {0};
  info.shmid = shmget(IPC_PRIVATE, (size_t)width * 4 * band, IPC_CREAT | 0600);
  info.shmaddr = shmat(info.shmid, NULL, 0);
  shmctl(info.shmid, IPC_RMID, NULL);
  if (info.shmaddr == (char*)-1) Fail("no shared memory");
  /* Every page of the segment made at once, as kaplo does, rather than a
   * fault a page on the first copy. */
  madvise(info.shmaddr, (size_t)width * 4 * band, MADV_POPULATE_WRITE);
  if (!XShmAttach(dpy, &info)) Fail("no shared memory");
  XImage* image = XShmCreateImage(dpy, DefaultVisual(dpy, screen), DefaultDepth(dpy, screen),
                                  ZPixmap, info.shmaddr, &info, (unsigned)width, (unsigned)band);
  Begin(width, height, quality);
  for (int done = 0; done < height; done += band) {
    const int count = height - done < band ? height - done : band;
    const int y = BottomUp() ? height - done - count : done;
    image->height = count;
    if (!XShmGetImage(dpy, RootWindow(dpy, screen), image, 0, y, AllPlanes)) Fail("XShmGetImage");
    Band((const unsigned char*)info.shmaddr, image->bytes_per_line, width, count);
  }
  End();
}
