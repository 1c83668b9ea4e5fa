/* The floor's way to a wlroots compositor's screen: the whole screen copied
 * into a wl_shm buffer (wlroots' screen copy), then handed on a band at a
 * time. */
#define _GNU_SOURCE
#include <stdint.h>
#include <string.h>
#include <sys/mman.h>
#include <unistd.h>
#include <wayland-client.h>

#include "shot_floor.h"
#include "wlr-screencopy-unstable-v1-client-protocol.h"

/* Asks the compositor for one frame of an output and passes its pixels to the writer. Shoot drives
   it all, and the callbacks run only inside its roundtrip and dispatch calls, leaving their
   findings in this struct, which lives on Shoot's stack. The order is fixed by the protocol: bind
   the globals, request a frame, learn the buffer's layout, create a buffer to match, ask for the
   copy, and read the pixels once the frame is ready. The flags never go back to 0, so a struct
   serves one frame. */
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
    /* The smaller of the offered version and 3: asking for more than is offered is a protocol
       error. */
    c->manager = wl_registry_bind(registry, id, &zwlr_screencopy_manager_v1_interface,
                                  version < 3 ? version : 3);
  } else if (strcmp(name, wl_output_interface.name) == 0 && c->output == NULL) {
    c->output = wl_registry_bind(registry, id, &wl_output_interface, 1);
  }
}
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
  /* Band expects top to be the upper row, and nothing later would turn a flipped frame over. */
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
/* Sent only for copies that ask for damage, which Shoot does not, yet the listener needs the
   entry. */
static void OnDamage(void* data, struct zwlr_screencopy_frame_v1* frame, uint32_t x, uint32_t y,
                     uint32_t w, uint32_t h) {
  (void)data, (void)frame, (void)x, (void)y, (void)w, (void)h;
}
static void OnDmabuf(void* data, struct zwlr_screencopy_frame_v1* frame, uint32_t f, uint32_t w,
                     uint32_t h) {
  (void)data, (void)frame, (void)f, (void)w, (void)h;
}
static void OnBufferDone(void* data, struct zwlr_screencopy_frame_v1* frame) {
  (void)frame;
  ((struct Copy*)data)->done = 1;
}
/* Entries are matched to events by position, so they must keep the protocol's order. */
static const struct zwlr_screencopy_frame_v1_listener kFrame = {
    OnBuffer, OnFlags, OnReady, OnFailed, OnDamage, OnDmabuf, OnBufferDone};

void Shoot(int quality) {
  struct wl_display* display = wl_display_connect(NULL);
  if (display == NULL) Fail("cannot connect to the compositor");
  struct Copy c = {0};
  wl_registry_add_listener(wl_display_get_registry(display), &kRegistry, &c);
  wl_display_roundtrip(display);
  if (c.shm == NULL || c.manager == NULL || c.output == NULL) Fail("no screen copy");
  struct zwlr_screencopy_frame_v1* frame =
      zwlr_screencopy_manager_v1_capture_output(c.manager, 0, c.output);
  zwlr_screencopy_frame_v1_add_listener(frame, &kFrame, &c);
  /* Version 3 may describe several kinds of buffer and then closes the list with an event; older
     ones send the one description and no such event. */
  const int announcesDone = zwlr_screencopy_manager_v1_get_version(c.manager) >= 3;
  while (!c.failed && !(announcesDone ? c.done : c.described)) {
    if (wl_display_dispatch(display) < 0) Fail("the compositor went away");
  }
  /* Both formats hold blue, green, red and a fourth byte in memory, which is what the writers
     read; the fourth is ignored, be it alpha or filler. */
  if (c.failed || (c.format != WL_SHM_FORMAT_XRGB8888 && c.format != WL_SHM_FORMAT_ARGB8888)) {
    Fail("the compositor cannot copy the screen in a 32-bit format");
  }
  const size_t size = (size_t)c.stride * c.height;
  const int fd = memfd_create("shot-floor", MFD_CLOEXEC);
  if (fd < 0 || ftruncate(fd, (off_t)size) != 0) Fail("no memory");
  unsigned char* pixels =
      mmap(NULL, size, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_POPULATE, fd, 0);
  if (pixels == MAP_FAILED) Fail("no memory");
  struct wl_shm_pool* pool = wl_shm_create_pool(c.shm, fd, (int32_t)size);
  /* Size, stride and format repeat what OnBuffer was told, as the compositor refuses a buffer that
     differs. */
  struct wl_buffer* buffer = wl_shm_pool_create_buffer(pool, 0, (int32_t)c.width, (int32_t)c.height,
                                                       (int32_t)c.stride, c.format);
  zwlr_screencopy_frame_v1_copy(frame, buffer);
  /* Until ready is set the compositor may still be writing to the mapping. */
  while (!c.ready && !c.failed) {
    if (wl_display_dispatch(display) < 0) Fail("the compositor went away");
  }
  if (c.failed) Fail("the compositor could not copy the screen");
  const int width = (int)c.width, height = (int)c.height;
  const int band = BAND_BYTES / (width * 4);
  Begin(width, height, quality);
  for (int done = 0; done < height; done += band) {
    const int count = height - done < band ? height - done : band;
    /* The whole frame is in memory, so the order of the bands is the writer's choice: for 1080
       rows in bands of 136, y runs from 944 down to 0 or from 0 up to 952. */
    const int y = BottomUp() ? height - done - count : done;
    Band(pixels + (size_t)y * c.stride, (int)c.stride, width, count);
  }
  End();
}
