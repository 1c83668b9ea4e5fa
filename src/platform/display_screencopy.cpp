/*
 * Copies the primary output of a Wayland compositor through the wlr-screencopy protocol, over a
 * connection of its own. The compositor first describes a frame; Width, Height and Format stop
 * there, while Grab and GrabIntoOwnMemory go on to have it copied into shared memory. That memory
 * is kept from one copy to the next, and is either copied out row by row or lent to the caller as
 * it is. The protocol's handlers only set fields, and they run while DispatchUntil handles events
 * on the calling thread, so each step is a request followed by a wait for a field to change. What
 * goes wrong is raised as EOutOfResources.
 */
#include "platform/display_screencopy.h"

#include <poll.h>
#include <sys/mman.h>
#include <unistd.h>
#include <wayland-client.h>

#include <QGuiApplication>
#include <QScreen>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "platform/errors.h"
#include "wlr-screencopy-unstable-v1-client-protocol.h"

namespace platform {

// Returns false and leaves `out` alone for a format not listed. StartFrame refuses such frames,
// which is why the later callers need not look at the result.
bool PixelFormatOfShm(uint32_t shmFormat, PixelFormat* out) {
  switch (shmFormat) {
    // The X and A variants share their masks: the top byte is not read as colour.
    case WL_SHM_FORMAT_XRGB8888:
    case WL_SHM_FORMAT_ARGB8888:
      *out = PixelFormat{32, 0xFF0000, 0x00FF00, 0x0000FF, {}};
      return true;
    case WL_SHM_FORMAT_XBGR8888:
    case WL_SHM_FORMAT_ABGR8888:
      *out = PixelFormat{32, 0x0000FF, 0x00FF00, 0xFF0000, {}};
      return true;
    // Ten bits for each colour, red in bits 20 to 29.
    case WL_SHM_FORMAT_XRGB2101010:
    case WL_SHM_FORMAT_ARGB2101010:
      *out = PixelFormat{32, 0x3FF00000, 0x000FFC00, 0x000003FF, {}};
      return true;
    case WL_SHM_FORMAT_RGB565:
      *out = PixelFormat{16, 0xF800, 0x07E0, 0x001F, {}};
      return true;
    default:
      return false;
  }
}

// Copies the part of the rectangle that lies on the frame; the rest of `dst` is left as it was.
// With a frame 1920 wide, x = 1900 and w = 100, 20 columns are copied, which is 80 bytes a row at
// 32 bits.
void CopyFrameRows(const uint8_t* frame, int width, int height, int stride, int bitsPerPixel,
                   bool yInvert, int x, int y, int w, int h, uint8_t* dst, int dstStride) {
  const int left = std::max(x, 0), top = std::max(y, 0);
  const int right = std::min(x + w, width), bottom = std::min(y + h, height);
  // Must come before the byte count: a negative width turned into size_t would be enormous.
  if (left >= right || top >= bottom) return;
  const int bytesPerPixel = bitsPerPixel / 8;
  const size_t bytes = static_cast<size_t>(right - left) * bytesPerPixel;
  for (int row = top; row < bottom; ++row) {
    const int from = yInvert ? height - 1 - row : row;
    std::memcpy(dst + static_cast<ptrdiff_t>(row - y) * dstStride + (left - x) * bytesPerPixel,
                frame + static_cast<ptrdiff_t>(from) * stride + left * bytesPerPixel, bytes);
  }
}

namespace {

constexpr int kAnswerMilliseconds = 5000;  // a compositor answers a copy within frames

// `id` is the registry's number, by which OnGlobalRemove finds the output. `name` stays empty
// where the compositor offers wl_output below version 4.
struct Output {
  wl_output* output = nullptr;
  uint32_t id = 0;
  std::string name;
};

// The frame's buffer as the compositor describes it.
struct FrameInfo {
  uint32_t format = 0;
  int width = 0;
  int height = 0;
  int stride = 0;
  bool described = false;  // the shm buffer event came
  // Set by OnFrameBufferDone alone; below version 3 StartFrame waits for `described` instead.
  bool done = false;       // all buffer events came (version 3), or the one did
  bool ready = false;
  bool failed = false;
  bool yInvert = false;
};

// Memory the compositor copies into; unmapped when its last holder (the
// connection, or a bitmap it was lent to) lets go.
struct Mapping {
  // mmap reports failure with MAP_FAILED and not with null, so this value marks "nothing to
  // unmap".
  void* address = MAP_FAILED;
  size_t size = 0;
  ~Mapping() {
    if (address != MAP_FAILED) munmap(address, size);
  }
};

void OnFrameBuffer(void* data, zwlr_screencopy_frame_v1*, uint32_t format, uint32_t width,
                   uint32_t height, uint32_t stride) {
  auto* info = static_cast<FrameInfo*>(data);
  info->format = format;
  info->width = static_cast<int>(width);
  info->height = static_cast<int>(height);
  info->stride = static_cast<int>(stride);
  info->described = true;
}
// The flags come at some point before the ready event, so `yInvert` is settled only once CopyFrame
// has seen `ready`; what Describe returns may not have it yet.
void OnFrameFlags(void* data, zwlr_screencopy_frame_v1*, uint32_t flags) {
  static_cast<FrameInfo*>(data)->yInvert = (flags & ZWLR_SCREENCOPY_FRAME_V1_FLAGS_Y_INVERT) != 0;
}
void OnFrameReady(void* data, zwlr_screencopy_frame_v1*, uint32_t, uint32_t, uint32_t) {
  static_cast<FrameInfo*>(data)->ready = true;
}
void OnFrameFailed(void* data, zwlr_screencopy_frame_v1*) {
  static_cast<FrameInfo*>(data)->failed = true;
}
// libwayland aborts when an event arrives whose handler is null, so events of no interest here
// still get an empty function. The same goes for the output handlers below.
void OnFrameDamage(void*, zwlr_screencopy_frame_v1*, uint32_t, uint32_t, uint32_t, uint32_t) {}
void OnFrameDmabuf(void*, zwlr_screencopy_frame_v1*, uint32_t, uint32_t, uint32_t) {}
void OnFrameBufferDone(void* data, zwlr_screencopy_frame_v1*) {
  static_cast<FrameInfo*>(data)->done = true;
}
// The handlers are matched to events by position, so their order must be the protocol's.
const zwlr_screencopy_frame_v1_listener kFrameListener = {
    OnFrameBuffer, OnFrameFlags,  OnFrameReady,     OnFrameFailed,
    OnFrameDamage, OnFrameDmabuf, OnFrameBufferDone};

void OnOutputGeometry(void*, wl_output*, int32_t, int32_t, int32_t, int32_t, int32_t, const char*,
                      const char*, int32_t) {}
void OnOutputMode(void*, wl_output*, uint32_t, int32_t, int32_t, int32_t) {}
void OnOutputDone(void*, wl_output*) {}
void OnOutputScale(void*, wl_output*, int32_t) {}
void OnOutputName(void* data, wl_output*, const char* name) {
  static_cast<Output*>(data)->name = name;
}
void OnOutputDescription(void*, wl_output*, const char*) {}
const wl_output_listener kOutputListener = {OnOutputGeometry, OnOutputMode, OnOutputDone,
                                            OnOutputScale,    OnOutputName, OnOutputDescription};

// The name of the screen the window system reports as primary, where a
// window system runs in this process; Qt names outputs as the compositor does.
std::string PrimaryScreenName() {
  if (QGuiApplication::instance() == nullptr) return "";
  const QScreen* primary = QGuiApplication::primaryScreen();
  return primary != nullptr ? primary->name().toStdString() : "";
}

}  // namespace

// The connection with all that is bound on it. The listeners hold plain pointers to this object
// and to its outputs, so neither may move in memory while the connection lives.
struct ScreencopyDisplay::Connection {
  wl_display* display = nullptr;
  wl_registry* registry = nullptr;
  wl_shm* shm = nullptr;
  zwlr_screencopy_manager_v1* manager = nullptr;
  // Held by pointer, so that an Output keeps its address, which its listener was given, when the
  // vector grows.
  std::vector<std::unique_ptr<Output>> outputs;

  // The kept buffer, and the format and size it was made for.
  std::shared_ptr<Mapping> memory;
  wl_buffer* buffer = nullptr;
  uint32_t bufferFormat = 0;
  int bufferWidth = 0, bufferHeight = 0, bufferStride = 0;

  // Everything made on the connection is destroyed before the connection itself. The null checks
  // let a connection that Open gave up halfway be destroyed too. Pixels lent to a bitmap outlive
  // this, since the bitmap shares the mapping.
  ~Connection() {
    DropBuffer();
    for (auto& output : outputs) wl_output_destroy(output->output);
    if (manager != nullptr) zwlr_screencopy_manager_v1_destroy(manager);
    if (shm != nullptr) wl_shm_destroy(shm);
    if (registry != nullptr) wl_registry_destroy(registry);
    if (display != nullptr) wl_display_disconnect(display);
  }

  // Runs for each global the compositor announces: at first during Open, later for outputs plugged
  // in meanwhile. The version bound is the lower of what is offered and what the listeners here
  // can handle; asking for more than is offered is a protocol error.
  static void OnGlobal(void* data, wl_registry* registry, uint32_t id, const char* interface,
                       uint32_t version) {
    auto* c = static_cast<Connection*>(data);
    if (std::strcmp(interface, wl_shm_interface.name) == 0) {
      c->shm = static_cast<wl_shm*>(wl_registry_bind(registry, id, &wl_shm_interface, 1));
    } else if (std::strcmp(interface, zwlr_screencopy_manager_v1_interface.name) == 0) {
      c->manager = static_cast<zwlr_screencopy_manager_v1*>(wl_registry_bind(
          registry, id, &zwlr_screencopy_manager_v1_interface, std::min(version, 3u)));
    } else if (std::strcmp(interface, wl_output_interface.name) == 0) {
      auto output = std::make_unique<Output>();
      output->id = id;
      // Version 4 tells the output's name, which is how Qt names its screen.
      output->output = static_cast<wl_output*>(
          wl_registry_bind(registry, id, &wl_output_interface, std::min(version, 4u)));
      wl_output_add_listener(output->output, &kOutputListener, output.get());
      c->outputs.push_back(std::move(output));
    }
  }

  static void OnGlobalRemove(void* data, wl_registry*, uint32_t id) {
    auto* c = static_cast<Connection*>(data);
    for (auto it = c->outputs.begin(); it != c->outputs.end(); ++it) {
      if ((*it)->id == id) {
        // Destroyed before its Output is freed, since the listener still points there.
        wl_output_destroy((*it)->output);
        c->outputs.erase(it);
        return;
      }
    }
  }

  // Always raises. A broken connection is reported as such, whatever the caller was waiting for,
  // because it is the real cause.
  void Fail(const std::string& what) const {
    if (wl_display_get_error(display) != 0) throw EOutOfResources("The Wayland display went away");
    throw EOutOfResources(what);
  }

  // Sends what is asked and handles answers until `done` holds; raises when
  // the compositor does not answer in time or the connection breaks.
  void DispatchUntil(const std::function<bool()>& done) {
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(kAnswerMilliseconds);
    while (!done()) {
      if (wl_display_dispatch_pending(display) < 0) Fail("The Wayland display went away");
      // The events just handled may have been the awaited ones; without this check the poll below
      // could wait for a message that has already come.
      if (done()) return;
      // Announcing a read fails while events are still queued, so they are handled until it
      // succeeds. From then on each way out must either read or cancel.
      while (wl_display_prepare_read(display) != 0) {
        if (wl_display_dispatch_pending(display) < 0) Fail("The Wayland display went away");
      }
      // EAGAIN means that the socket is full for now; the rest is sent on a later pass.
      if (wl_display_flush(display) < 0 && errno != EAGAIN) {
        wl_display_cancel_read(display);
        Fail("The Wayland display went away");
      }
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      pollfd fd{wl_display_get_fd(display), POLLIN, 0};
      // With no time left, poll is skipped and the result counts as a timeout.
      const int ready = left.count() > 0 ? poll(&fd, 1, static_cast<int>(left.count())) : 0;
      if (ready <= 0) {
        wl_display_cancel_read(display);
        if (ready == 0) Fail("The compositor did not answer the request for a screen copy");
        // A signal cut the wait short. The next pass works out the time left from the same
        // deadline, so signals do not lengthen the wait.
        if (errno == EINTR) continue;
        Fail("The Wayland display went away");
      }
      // Only queues the events; their handlers run at the top of the next pass.
      if (wl_display_read_events(display) < 0) Fail("The Wayland display went away");
    }
  }

  // The compositor answers a sync after the requests sent before it, so once this returns their
  // events have been handled. It waits through DispatchUntil to have the time limit, which
  // wl_display_roundtrip lacks.
  void Roundtrip() {
    bool synced = false;
    wl_callback* callback = wl_display_sync(display);
    static const wl_callback_listener kListener = {
        [](void* data, wl_callback*, uint32_t) { *static_cast<bool*>(data) = true; }};
    wl_callback_add_listener(callback, &kListener, &synced);
    try {
      DispatchUntil([&] { return synced; });
    } catch (...) {
      // The callback points at the local `synced`, so it must go on this path too.
      wl_callback_destroy(callback);
      throw;
    }
    wl_callback_destroy(callback);
  }

  // The output of the primary screen: named as the window system's primary
  // screen, else the first the compositor announced (which Qt takes as primary).
  wl_output* PrimaryOutput() {
    Roundtrip();  // outputs added or removed since, with their names
    if (outputs.empty()) throw EOutOfResources("The compositor has no output to copy");
    const std::string name = PrimaryScreenName();
    for (const auto& output : outputs) {
      // Without a known screen name nothing may match, not even an output whose own name is empty.
      if (!name.empty() && output->name == name) return output->output;
    }
    return outputs.front()->output;
  }

  // Asks for a frame of the primary output and waits for its description.
  zwlr_screencopy_frame_v1* StartFrame(FrameInfo* info) {
    // The 0 leaves the mouse pointer out of the copy.
    zwlr_screencopy_frame_v1* frame =
        zwlr_screencopy_manager_v1_capture_output(manager, 0, PrimaryOutput());
    zwlr_screencopy_frame_v1_add_listener(frame, &kFrameListener, info);
    // From version 3 several kinds of buffer may be described, closed by a "done" event; before
    // that the single buffer event is the whole description.
    const bool announcesDone = zwlr_screencopy_manager_v1_get_version(manager) >= 3;
    try {
      DispatchUntil([&] { return info->failed || (announcesDone ? info->done : info->described); });
    } catch (...) {
      zwlr_screencopy_frame_v1_destroy(frame);
      throw;
    }
    // A description can end without a shared-memory buffer in it, and this code can use no other
    // kind.
    if (info->failed || !info->described) {
      zwlr_screencopy_frame_v1_destroy(frame);
      throw EOutOfResources("The compositor could not copy the screen");
    }
    PixelFormat unused;
    if (!PixelFormatOfShm(info->format, &unused)) {
      zwlr_screencopy_frame_v1_destroy(frame);
      throw EOutOfResources("The compositor offers the screen in a pixel format Kaplo cannot read");
    }
    return frame;
  }

  // Gets the size and format without copying a pixel: the frame is given up as soon as it is
  // described.
  FrameInfo Describe() {
    FrameInfo info;
    zwlr_screencopy_frame_v1_destroy(StartFrame(&info));
    return info;
  }

  void DropBuffer() {
    if (buffer != nullptr) wl_buffer_destroy(buffer);
    buffer = nullptr;
    // Gives up only our share: a bitmap that holds the lease keeps the pixels mapped.
    memory.reset();
  }

  // A buffer for frames described by `info`: the kept one, or a new one when
  // the size or format changed, or when the kept one's pixels are lent out.
  void EnsureBuffer(const FrameInfo& info) {
    const bool fits = buffer != nullptr && bufferFormat == info.format &&
                      bufferWidth == info.width && bufferHeight == info.height &&
                      bufferStride == info.stride;
    // A count of 1 means that only this connection holds the memory. While a bitmap holds a lease
    // it is at least 2, and a new frame written there would change that bitmap's picture.
    if (fits && memory.use_count() == 1) return;
    DropBuffer();
    // For 1920x1080 with a stride of 7680 this is 8,294,400 bytes.
    const size_t size = static_cast<size_t>(info.stride) * info.height;
    const int fd = memfd_create("kaplo-screencopy", MFD_CLOEXEC);
    // A new memfd is empty, so it must be given its length before it is mapped.
    if (fd < 0 || ftruncate(fd, static_cast<off_t>(size)) != 0) {
      if (fd >= 0) close(fd);
      throw EOutOfResources("Not enough memory resources are available to process this command");
    }
    auto mapping = std::make_shared<Mapping>();
    mapping->address = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    mapping->size = size;
    if (mapping->address == MAP_FAILED) {
      close(fd);
      throw EOutOfResources("Not enough memory resources are available to process this command");
    }
    wl_shm_pool* pool = wl_shm_create_pool(shm, fd, static_cast<int32_t>(size));
    buffer = wl_shm_pool_create_buffer(pool, 0, info.width, info.height, info.stride, info.format);
    wl_shm_pool_destroy(pool);  // the buffer keeps what it needs
    // The mapping and the compositor's own copy of the descriptor stay valid without ours.
    close(fd);
    // Recorded last: after a failure above, `buffer` is still null from DropBuffer, so the next
    // call starts afresh.
    memory = std::move(mapping);
    bufferFormat = info.format;
    bufferWidth = info.width;
    bufferHeight = info.height;
    bufferStride = info.stride;
  }

  // One frame of the primary output copied into the kept buffer.
  FrameInfo CopyFrame() {
    FrameInfo info;
    zwlr_screencopy_frame_v1* frame = StartFrame(&info);
    try {
      // Comes between description and copy, because the compositor accepts only a buffer that
      // matches what it described for this very frame.
      EnsureBuffer(info);
      zwlr_screencopy_frame_v1_copy(frame, buffer);
      DispatchUntil([&] { return info.ready || info.failed; });
    } catch (...) {
      zwlr_screencopy_frame_v1_destroy(frame);
      throw;
    }
    zwlr_screencopy_frame_v1_destroy(frame);
    if (info.failed) throw EOutOfResources("The compositor could not copy the screen");
    return info;
  }
};

ScreencopyDisplay::ScreencopyDisplay() = default;
ScreencopyDisplay::~ScreencopyDisplay() = default;

// Tries a full Open on a connection that is dropped again on return. Any platform Exception counts
// as "no", be it a missing protocol or no compositor at all; ChooseDisplay then takes the portal.
bool ScreencopyDisplay::Offered() {
  ScreencopyDisplay probe;
  try {
    probe.Open();
    return true;
  } catch (const Exception&) {
    return false;
  }
}

void ScreencopyDisplay::Open() {
  if (connection_) return;
  auto c = std::make_unique<Connection>();
  c->display = wl_display_connect(nullptr);
  if (c->display == nullptr) {
    const char* name = std::getenv("WAYLAND_DISPLAY");
    throw EOutOfResources(std::string("Cannot connect to the Wayland display \"") +
                          (name ? name : "") + "\"");
  }
  c->registry = wl_display_get_registry(c->display);
  static const wl_registry_listener kRegistryListener = {Connection::OnGlobal,
                                                         Connection::OnGlobalRemove};
  wl_registry_add_listener(c->registry, &kRegistryListener, c.get());
  // Two trips are needed: the outputs are bound while the first one is handled, and their names
  // are sent only in answer to that binding.
  c->Roundtrip();  // the globals
  c->Roundtrip();  // the outputs' names
  if (c->manager == nullptr || c->shm == nullptr) {
    throw EOutOfResources(
        "The compositor offers no screen copy (zwlr_screencopy_manager_v1); "
        "KAPLO_CAPTURE=portal asks the desktop's Screenshot portal instead");
  }
  // Stored only when complete; an earlier failure destroys the half-made connection, and the next
  // Open begins anew.
  connection_ = std::move(c);
}

// Asks the compositor each time, so a changed screen mode shows at the next call, at the price of
// waiting for an answer.
int ScreencopyDisplay::Width() {
  Open();
  return connection_->Describe().width;
}

int ScreencopyDisplay::Height() {
  Open();
  return connection_->Describe().height;
}

PixelFormat ScreencopyDisplay::Format() {
  Open();
  PixelFormat format;
  PixelFormatOfShm(connection_->Describe().format, &format);
  return format;
}

void ScreencopyDisplay::Grab(int x, int y, int w, int h, uint8_t* dst, int dstStride) {
  Open();
  const FrameInfo info = connection_->CopyFrame();
  PixelFormat format;
  PixelFormatOfShm(info.format, &format);
  CopyFrameRows(static_cast<const uint8_t*>(connection_->memory->address), info.width, info.height,
                info.stride, format.bitsPerPixel, info.yInvert, x, y, w, h, dst, dstStride);
}

// Saves a copy of the pixels by lending the mapping itself. The lease keeps it alive and makes
// EnsureBuffer take new memory for the next frame, so the lent pixels stay as they are.
bool ScreencopyDisplay::GrabIntoOwnMemory(int w, int h, LentPixels* out) {
  Open();
  const FrameInfo info = connection_->CopyFrame();
  PixelFormat format;
  PixelFormatOfShm(info.format, &format);
  // The pixels can be lent only if they already lie as the caller's bitmap needs them: same size,
  // top line first and the same row length.
  const bool asIs = info.width == w && info.height == h && !info.yInvert &&
                    info.stride == RowStride(w, format.bitsPerPixel);
  if (!asIs) return false;  // Grab copies again, in our layout
  out->data = static_cast<uint8_t*>(connection_->memory->address);
  out->stride = info.stride;
  out->lease = connection_->memory;
  return true;
}

}  // namespace platform
