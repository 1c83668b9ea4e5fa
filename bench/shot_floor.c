/* The floor of one shot as a whole process: the least work that writes the
 * same file as kaplo --shot on a 32-bit screen, to set kaplo's time beside.
 * The screen is copied a band at a time through a 1 MB shared segment (X11)
 * or whole into a wl_shm buffer (wlroots' screen copy); each band is turned
 * into 24-bit BMP rows, or handed to libjpeg as it lies; the file is written
 * unnamed, put on the disk (fdatasync) and linked under FOLDER/NAME.
 * Usage: shot_floor x11|screencopy bmp|QUALITY FOLDER NAME */
#define _GNU_SOURCE
#include <X11/Xlib.h>
#include <X11/extensions/XShm.h>
#include <fcntl.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ipc.h>
#include <sys/mman.h>
#include <sys/shm.h>
#include <unistd.h>
#include <wayland-client.h>

/* clang-format off */
#include <jpeglib.h> /* after stdio.h, for FILE */
/* clang-format on */

#include "wlr-screencopy-unstable-v1-client-protocol.h"

/* Takes one picture of the screen and writes it to a file, with the format and the way to the
   screen chosen at run time. main opens the file and calls one of the two Shoot functions, which
   calls Begin once the size is known, Band for each strip of rows, and End. The strips must follow
   the order of the format, since WriteAll only appends and libjpeg takes rows from the top. The
   static variables carry the file and the encoder's state between these calls, so a process takes
   one shot. */
#define BAND_BYTES (1 << 20)

static int file = -1;
static int jpegQuality = 0; /* 0: BMP */
static struct jpeg_compress_struct cinfo;
static struct jpeg_error_mgr jerr;
/* Starting as NULL with size 0, it is allocated and grown by libjpeg itself; pointer and size are
   final only after jpeg_finish_compress. */
static unsigned char* encoded = NULL;
static unsigned long encodedSize = 0;
static unsigned char* rows24 = NULL;

static void Fail(const char* what) {
  fprintf(stderr, "shot_floor: %s\n", what);
  exit(1);
}

/* write may take fewer bytes than asked, so the rest is tried again from where it stopped; 0 or an
   error ends the program. */
static void WriteAll(const void* data, size_t count) {
  const char* bytes = data;
  while (count > 0) {
    const ssize_t written = write(file, bytes, count);
    if (written <= 0) Fail("write");
    bytes += written;
    count -= (size_t)written;
  }
}

/* Least significant byte first, as BMP wants, whatever the machine's own order: 54 is stored as 36
   00 00 00 in hexadecimal. */
static void Put32(unsigned char* at, uint32_t v) {
  for (int i = 0; i < 4; ++i) at[i] = (unsigned char)(v >> (8 * i));
}

static void Begin(int width, int height) {
  if (jpegQuality == 0) {
    unsigned char header[54] = {'B', 'M'};
    /* BMP rows are padded to a multiple of 4 bytes: a width of 1366 gives 4098 bytes of colour and
       a row of 4100. */
    const uint32_t pixels = (uint32_t)((width * 3 + 3) / 4 * 4) * (uint32_t)height;
    Put32(header + 2, 54 + pixels);
    Put32(header + 10, 54);
    Put32(header + 14, 40);
    Put32(header + 18, (uint32_t)width);
    /* A positive height tells readers that the bottom row comes first, which is why Band and the
       Shoot functions go upwards for a BMP. */
    Put32(header + 22, (uint32_t)height);
    header[26] = 1;
    header[28] = 24;
    Put32(header + 34, pixels);
    WriteAll(header, sizeof header);
    /* Room for one band of padded rows and one more: at a width of 1920 a band is 136 rows and the
       buffer holds 137. */
    rows24 = malloc((size_t)(width * 3 + 3) / 4 * 4 * (BAND_BYTES / (width * 4) + 1));
    return;
  }
  cinfo.err = jpeg_std_error(&jerr);
  jpeg_create_compress(&cinfo);
  jpeg_mem_dest(&cinfo, &encoded, &encodedSize);
  cinfo.image_width = (JDIMENSION)width;
  cinfo.image_height = (JDIMENSION)height;
  cinfo.input_components = 4;
  /* libjpeg-turbo's own colour space, which lets it skip the fourth byte of each pixel, so no row
     has to be repacked first. It must be set before jpeg_set_defaults, which picks the file's
     colour space by it, and the quality after, as the defaults set one too. */
  cinfo.in_color_space = JCS_EXT_BGRX;
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, jpegQuality, TRUE);
  jpeg_start_compress(&cinfo, TRUE);
}

/* `count` rows of 32-bit BGRX pixels from `top` down. BMP bands come bottom
 * band first and are written bottom row first; JPEG bands top first. */
static void Band(const unsigned char* top, int stride, int width, int count) {
  if (jpegQuality == 0) {
    const int out = (width * 3 + 3) / 4 * 4;
    for (int r = 0; r < count; ++r) {
      /* The rows are mirrored within the band: with 136 rows, output row 0 is taken from row 135
         and the last one from row 0. */
      const unsigned char* from = top + (size_t)(count - 1 - r) * stride;
      unsigned char* to = rows24 + (size_t)r * out;
      for (int x = 0; x < width; ++x) {
        /* Both sides keep blue, green, red in this order, so only the fourth byte is dropped. */
        to[3 * x] = from[4 * x];
        to[3 * x + 1] = from[4 * x + 1];
        to[3 * x + 2] = from[4 * x + 2];
      }
    }
    WriteAll(rows24, (size_t)out * count);
    return;
  }
  JSAMPROW batch[16];
  for (int r = 0; r < count; r += 16) {
    /* The last batch may be short: 136 rows go as eight batches of 16 and one of 8. */
    const int n = count - r < 16 ? count - r : 16;
    for (int i = 0; i < n; ++i) batch[i] = (JSAMPROW)(top + (size_t)(r + i) * stride);
    jpeg_write_scanlines(&cinfo, batch, (JDIMENSION)n);
  }
}

static void End(void) {
  if (jpegQuality != 0) {
    /* Flushes what libjpeg still holds and sets the final size, so it has to come before the
       write. */
    jpeg_finish_compress(&cinfo);
    WriteAll(encoded, encodedSize);
  }
}

static void ShootX11(void) {
  Display* dpy = XOpenDisplay(NULL);
  if (dpy == NULL) Fail("cannot open the display");
  const int screen = DefaultScreen(dpy);
  const int width = DisplayWidth(dpy, screen), height = DisplayHeight(dpy, screen);
  /* Whole rows only: at a width of 1920, 1048576 / 7680 gives 136 rows. */
  const int band = BAND_BYTES / (width * 4);
  XShmSegmentInfo info = {0};
  info.shmid = shmget(IPC_PRIVATE, (size_t)width * 4 * band, IPC_CREAT | 0600);
  info.shmaddr = shmat(info.shmid, NULL, 0);
  /* Marked for removal while still attached, the segment goes with its last user, even if the
     program ends early. Linux lets the X server attach it by its id after this. */
  shmctl(info.shmid, IPC_RMID, NULL);
  if (info.shmaddr == (char*)-1 || !XShmAttach(dpy, &info)) Fail("no shared memory");
  XImage* image = XShmCreateImage(dpy, DefaultVisual(dpy, screen), DefaultDepth(dpy, screen),
                                  ZPixmap, info.shmaddr, &info, (unsigned)width, (unsigned)band);
  Begin(width, height);
  for (int done = 0; done < height; done += band) {
    const int count = height - done < band ? height - done : band;
    /* With 1080 rows in bands of 136, a BMP starts at y = 944 and ends with the 128 rows at y = 0;
       a JPEG starts at 0 and ends at 952. */
    const int y = jpegQuality == 0 ? height - done - count : done;
    /* XShmGetImage takes the size of the area from the image, so the short last band must shrink
       it or the request would reach beyond the screen. */
    image->height = count;
    if (!XShmGetImage(dpy, RootWindow(dpy, screen), image, 0, y, AllPlanes)) Fail("XShmGetImage");
    Band((const unsigned char*)info.shmaddr, image->bytes_per_line, width, count);
  }
  End();
}

/* What the Wayland callbacks learn, read by ShootScreencopy between dispatches: the globals first,
   then the buffer the compositor asks for, then how far the frame has come. */
struct Copy {
  struct wl_shm* shm;
  struct zwlr_screencopy_manager_v1* manager;
  struct wl_output* output;
  uint32_t format, width, height, stride;
  int described, done, ready, failed;
};

static void OnGlobal(void* data, struct wl_registry* registry, uint32_t id, const char* name,
                     uint32_t version) {
  struct Copy* c = data;
  if (strcmp(name, wl_shm_interface.name) == 0) {
    c->shm = wl_registry_bind(registry, id, &wl_shm_interface, 1);
  } else if (strcmp(name, zwlr_screencopy_manager_v1_interface.name) == 0) {
    /* Never above what the compositor offers, nor above 3, the newest version whose events kFrame
       answers. */
    c->manager = wl_registry_bind(registry, id, &zwlr_screencopy_manager_v1_interface,
                                  version < 3 ? version : 3);
  } else if (strcmp(name, wl_output_interface.name) == 0 && c->output == NULL) {
    c->output = wl_registry_bind(registry, id, &wl_output_interface, 1);
  }
}
/* Empty but needed: libwayland aborts when an event arrives for a listener entry that is NULL. */
static void OnGlobalRemove(void* data, struct wl_registry* registry, uint32_t id) {
  (void)data, (void)registry, (void)id;
}
static const struct wl_registry_listener kRegistry = {OnGlobal, OnGlobalRemove};

static void OnBuffer(void* data, struct zwlr_screencopy_frame_v1* frame, uint32_t format,
                     uint32_t width, uint32_t height, uint32_t stride) {
  struct Copy* c = data;
  (void)frame;
  c->format = format, c->width = width, c->height = height, c->stride = stride;
  c->described = 1;
}
static void OnFlags(void* data, struct zwlr_screencopy_frame_v1* frame, uint32_t flags) {
  (void)data, (void)frame;
  /* The bands are cut on the footing that row 0 is the top of the screen, so a flipped frame ends
     the program. */
  if (flags & ZWLR_SCREENCOPY_FRAME_V1_FLAGS_Y_INVERT) Fail("the frame is stored upside down");
}
static void OnReady(void* data, struct zwlr_screencopy_frame_v1* frame, uint32_t a, uint32_t b,
                    uint32_t d) {
  (void)frame, (void)a, (void)b, (void)d;
  ((struct Copy*)data)->ready = 1;
}
static void OnFailed(void* data, struct zwlr_screencopy_frame_v1* frame) {
  (void)frame;
  ((struct Copy*)data)->failed = 1;
}
static void OnDamage(void* data, struct zwlr_screencopy_frame_v1* frame, uint32_t x, uint32_t y,
                     uint32_t w, uint32_t h) {
  (void)data, (void)frame, (void)x, (void)y, (void)w, (void)h;
}
/* Offers a GPU buffer as well; passed over, since the copy goes into shared memory. */
static void OnDmabuf(void* data, struct zwlr_screencopy_frame_v1* frame, uint32_t f, uint32_t w,
                     uint32_t h) {
  (void)data, (void)frame, (void)f, (void)w, (void)h;
}
static void OnBufferDone(void* data, struct zwlr_screencopy_frame_v1* frame) {
  (void)frame;
  ((struct Copy*)data)->done = 1;
}
/* The order is that of the events in the protocol, as libwayland calls the entries by position. */
static const struct zwlr_screencopy_frame_v1_listener kFrame = {
    OnBuffer, OnFlags, OnReady, OnFailed, OnDamage, OnDmabuf, OnBufferDone};

static void ShootScreencopy(void) {
  struct wl_display* display = wl_display_connect(NULL);
  if (display == NULL) Fail("cannot connect to the compositor");
  struct Copy c = {0};
  wl_registry_add_listener(wl_display_get_registry(display), &kRegistry, &c);
  /* Returns once the compositor has answered, by which time OnGlobal has seen the globals it
     announced. */
  wl_display_roundtrip(display);
  if (c.shm == NULL || c.manager == NULL || c.output == NULL) Fail("no screen copy");
  struct zwlr_screencopy_frame_v1* frame =
      zwlr_screencopy_manager_v1_capture_output(c.manager, 0, c.output);
  zwlr_screencopy_frame_v1_add_listener(frame, &kFrame, &c);
  /* The closing event exists only from version 3 on; with an older manager, waiting for it would
     never end, so the buffer's description has to do. */
  const int announcesDone = zwlr_screencopy_manager_v1_get_version(c.manager) >= 3;
  while (!c.failed && !(announcesDone ? c.done : c.described)) {
    if (wl_display_dispatch(display) < 0) Fail("the compositor went away");
  }
  if (c.failed || (c.format != WL_SHM_FORMAT_XRGB8888 && c.format != WL_SHM_FORMAT_ARGB8888)) {
    Fail("the compositor cannot copy the screen in a 32-bit format");
  }
  const size_t size = (size_t)c.stride * c.height;
  const int fd = memfd_create("shot-floor", MFD_CLOEXEC);
  if (fd < 0 || ftruncate(fd, (off_t)size) != 0) Fail("no memory");
  /* Shared, so that what the compositor writes through the same descriptor shows up here;
     populated, so that the page faults are taken before the copy. */
  unsigned char* pixels =
      mmap(NULL, size, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_POPULATE, fd, 0);
  if (pixels == MAP_FAILED) Fail("no memory");
  struct wl_shm_pool* pool = wl_shm_create_pool(c.shm, fd, (int32_t)size);
  struct wl_buffer* buffer = wl_shm_pool_create_buffer(pool, 0, (int32_t)c.width, (int32_t)c.height,
                                                       (int32_t)c.stride, c.format);
  zwlr_screencopy_frame_v1_copy(frame, buffer);
  /* The pixels may be read only after the ready event; dispatching also sends the copy request
     off. */
  while (!c.ready && !c.failed) {
    if (wl_display_dispatch(display) < 0) Fail("the compositor went away");
  }
  if (c.failed) Fail("the compositor could not copy the screen");
  const int width = (int)c.width, height = (int)c.height;
  const int band = BAND_BYTES / (width * 4);
  Begin(width, height);
  for (int done = 0; done < height; done += band) {
    const int count = height - done < band ? height - done : band;
    const int y = jpegQuality == 0 ? height - done - count : done;
    Band(pixels + (size_t)y * c.stride, (int)c.stride, width, count);
  }
  End();
}

int main(int argc, char** argv) {
  if (argc != 5) {
    fprintf(stderr, "usage: shot_floor x11|screencopy bmp|QUALITY FOLDER NAME\n");
    return 2;
  }
  jpegQuality = strcmp(argv[2], "bmp") == 0 ? 0 : atoi(argv[2]);
  /* The file has no name yet, so a run that fails before linkat leaves nothing in the folder. */
  file = open(argv[3], O_TMPFILE | O_WRONLY | O_CLOEXEC, 0644);
  if (file < 0) Fail("cannot create the file");
  if (strcmp(argv[1], "x11") == 0) {
    ShootX11();
  } else {
    ShootScreencopy();
  }
  /* Done before the file gets its name, so that the name never stands for data still on its way to
     the disk. */
  if (fdatasync(file) != 0) Fail("fdatasync");
  char self[64], path[4096];
  snprintf(self, sizeof self, "/proc/self/fd/%d", file);
  snprintf(path, sizeof path, "%s/%s", argv[3], argv[4]);
  /* Following the link under /proc reaches the open file itself. linkat refuses a name that is
     already taken, so an older shot is not overwritten. */
  if (linkat(AT_FDCWD, self, AT_FDCWD, path, AT_SYMLINK_FOLLOW) != 0) Fail("cannot name the file");
  printf("%s\n", path);
  return 0;
}
