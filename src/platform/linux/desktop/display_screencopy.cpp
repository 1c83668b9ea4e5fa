#include "platform/linux/desktop/display_screencopy.h"

#include <poll.h>
#include <sys/mman.h>
#include <unistd.h>
#include <wayland-client.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "platform/errors.h"
#include "platform/linux/capture/owned_fd.h"
#include "platform/linux/desktop/wayland_connection.h"
#include "wlr-screencopy-unstable-v1-client-protocol.h"

namespace platform {

bool PixelFormatOfShm(uint32_t shmFormat, PixelFormat* out) {
  switch (shmFormat) {
    case WL_SHM_FORMAT_XRGB8888:
    case WL_SHM_FORMAT_ARGB8888:
      *out = PixelFormat{32, 0xFF0000, 0x00FF00, 0x0000FF, {}};
      return true;
    case WL_SHM_FORMAT_XBGR8888:
    case WL_SHM_FORMAT_ABGR8888:
      *out = PixelFormat{32, 0x0000FF, 0x00FF00, 0xFF0000, {}};
      return true;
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

namespace {

// Copies tried while the screen keeps changing its mode, before the shot fails.
constexpr int kCopiesWhileTheModeChanges = 5;

// The frame's buffer as the compositor describes it.
struct FrameInfo {
  uint32_t format = 0;
  int width = 0;
  int height = 0;
  int stride = 0;
  bool described = false;  // the shm buffer event came
  bool done = false;       // all buffer events came (version 3), or the one did
  bool ready = false;
  bool failed = false;
  bool yInvert = false;
};

// Memory the compositor copies into; unmapped when its last holder (the
// connection, or a bitmap it was lent to) lets go.
struct Mapping {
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
void OnFrameFlags(void* data, zwlr_screencopy_frame_v1*, uint32_t flags) {
  static_cast<FrameInfo*>(data)->yInvert = (flags & ZWLR_SCREENCOPY_FRAME_V1_FLAGS_Y_INVERT) != 0;
}
void OnFrameReady(void* data, zwlr_screencopy_frame_v1*, uint32_t, uint32_t, uint32_t) {
  static_cast<FrameInfo*>(data)->ready = true;
}
void OnFrameFailed(void* data, zwlr_screencopy_frame_v1*) {
  static_cast<FrameInfo*>(data)->failed = true;
}
void OnFrameDamage(void*, zwlr_screencopy_frame_v1*, uint32_t, uint32_t, uint32_t, uint32_t) {}
void OnFrameDmabuf(void*, zwlr_screencopy_frame_v1*, uint32_t, uint32_t, uint32_t) {}
void OnFrameBufferDone(void* data, zwlr_screencopy_frame_v1*) {
  static_cast<FrameInfo*>(data)->done = true;
}
const zwlr_screencopy_frame_v1_listener kFrameListener = {
    OnFrameBuffer, OnFrameFlags,  OnFrameReady,     OnFrameFailed,
    OnFrameDamage, OnFrameDmabuf, OnFrameBufferDone};

}  // namespace

struct ScreencopyDisplay::Connection {
  // Destroyed in the reverse order: the buffer, then the globals, then the connection.
  std::unique_ptr<WaylandConnection> wayland;
  OwnedProxy<wl_shm, wl_shm_destroy> shm;
  OwnedProxy<zwlr_screencopy_manager_v1, zwlr_screencopy_manager_v1_destroy> manager;

  // The kept buffer, and the format and size it was made for.
  std::shared_ptr<Mapping> memory;
  OwnedProxy<wl_buffer, wl_buffer_destroy> buffer;
  uint32_t bufferFormat = 0;
  int bufferWidth = 0, bufferHeight = 0, bufferStride = 0;

  bool Bind(wl_registry* registry, uint32_t id, const char* interface, uint32_t version) {
    if (std::strcmp(interface, wl_shm_interface.name) == 0) {
      shm.reset(static_cast<wl_shm*>(wl_registry_bind(registry, id, &wl_shm_interface, 1)));
      return true;
    }
    if (std::strcmp(interface, zwlr_screencopy_manager_v1_interface.name) == 0) {
      manager.reset(static_cast<zwlr_screencopy_manager_v1*>(wl_registry_bind(
          registry, id, &zwlr_screencopy_manager_v1_interface, std::min(version, 3u))));
      return true;
    }
    return false;
  }

  using Frame = OwnedProxy<zwlr_screencopy_frame_v1, zwlr_screencopy_frame_v1_destroy>;

  // Asks for a frame of `output` and waits for its description.
  Frame StartFrame(wl_output* output, FrameInfo* info) {
    Frame frame(zwlr_screencopy_manager_v1_capture_output(manager.get(), 0, output));
    zwlr_screencopy_frame_v1_add_listener(frame.get(), &kFrameListener, info);
    const bool announcesDone = zwlr_screencopy_manager_v1_get_version(manager.get()) >= 3;
    wayland->DispatchUntil(
        [&] { return info->failed || (announcesDone ? info->done : info->described); });
    if (info->failed || !info->described) {
      throw EOutOfResources("The compositor could not copy the screen");
    }
    PixelFormat unused;
    if (!PixelFormatOfShm(info->format, &unused)) {
      throw EOutOfResources("The compositor offers the screen in a pixel format Kaplo cannot read");
    }
    return frame;
  }

  void DropBuffer() {
    buffer.reset();
    memory.reset();
  }

  // A buffer for frames described by `info`: the kept one, or a new one when
  // the size or format changed, or when the kept one's pixels are lent out.
  void EnsureBuffer(const FrameInfo& info) {
    const bool fits = buffer != nullptr && bufferFormat == info.format &&
                      bufferWidth == info.width && bufferHeight == info.height &&
                      bufferStride == info.stride;
    if (fits && memory.use_count() == 1) return;
    DropBuffer();
    const size_t size = static_cast<size_t>(info.stride) * info.height;
    const OwnedFd fd(memfd_create("kaplo-screencopy", MFD_CLOEXEC));
    if (!fd.valid() || ftruncate(fd.get(), static_cast<off_t>(size)) != 0) {
      throw EOutOfResources(kNotEnoughMemoryText);
    }
    auto mapping = std::make_shared<Mapping>();
    // Populated now: the whole frame is read right after the copy, and one
    // call costs less than a fault for each of its pages.
    mapping->address =
        mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_POPULATE, fd.get(), 0);
    mapping->size = size;
    if (mapping->address == MAP_FAILED) throw EOutOfResources(kNotEnoughMemoryText);
    {
      // The pool goes once the buffer is made: the buffer keeps what it needs.
      const OwnedProxy<wl_shm_pool, wl_shm_pool_destroy> pool(
          wl_shm_create_pool(shm.get(), fd.get(), static_cast<int32_t>(size)));
      buffer.reset(wl_shm_pool_create_buffer(pool.get(), 0, info.width, info.height, info.stride,
                                             info.format));
    }
    memory = std::move(mapping);
    bufferFormat = info.format;
    bufferWidth = info.width;
    bufferHeight = info.height;
    bufferStride = info.stride;
  }

  // One frame of the primary output copied into the kept buffer, with the
  // transform the output had when it was asked for. A compositor may copy
  // a frame of a new mode into a buffer described for the old one and leave
  // rows unwritten (wlroots 0.15 clips the copy to the smaller of the two):
  // a copy during which the mode was told anew is taken again.
  ScreenFrame CopyFrame() {
    for (int attempt = 1;; ++attempt) {
      const WaylandOutput& primary = wayland->Primary();
      const uint32_t outputId = primary.id;
      const int transform = primary.transform;
      FrameInfo info;
      Frame handle = StartFrame(primary.output.get(), &info);
      // Every mode told before the frame was described is in.
      const unsigned modesBefore = ModesSeen(outputId);
      EnsureBuffer(info);
      MarkEdges(info);
      zwlr_screencopy_frame_v1_copy(handle.get(), buffer.get());
      wayland->DispatchUntil([&] { return info.ready || info.failed; });
      handle.reset();
      if (info.failed) throw EOutOfResources("The compositor could not copy the screen");
      // A mode the compositor switched to while it copied is told by now,
      // unless it tells it later; a frame of another size also leaves the
      // buffer's last row or column as they were marked.
      wayland->Roundtrip();
      if (ModesSeen(outputId) != modesBefore || !EdgesWritten(info)) {
        if (attempt < kCopiesWhileTheModeChanges) continue;
        throw EOutOfResources("The screen changed its size while it was being copied");
      }
      ScreenFrame frame;
      frame.rows = static_cast<const uint8_t*>(memory->address);
      frame.storedWidth = info.width;
      frame.storedHeight = info.height;
      frame.stride = info.stride;
      PixelFormatOfShm(info.format, &frame.format);
      frame.yInvert = info.yInvert;
      frame.transform = transform;
      frame.backendBuffer = true;  // a lent buffer is never copied into again
      frame.lease = memory;
      return frame;
    }
  }

  // The buffer's last row and last column, filled with a byte no screen
  // fills a whole row or column with, before the compositor copies.
  static constexpr uint8_t kUnwritten = 0xA5;
  int BytesPerPixel(const FrameInfo& info) const {
    PixelFormat format;
    PixelFormatOfShm(info.format, &format);
    return format.bitsPerPixel / 8;
  }
  void MarkEdges(const FrameInfo& info) {
    auto* base = static_cast<uint8_t*>(memory->address);
    const int bytes = BytesPerPixel(info);
    std::memset(base + static_cast<size_t>(info.height - 1) * info.stride, kUnwritten,
                static_cast<size_t>(info.width) * bytes);
    for (int row = 0; row < info.height; ++row) {
      std::memset(base + static_cast<size_t>(row) * info.stride + (info.width - 1) * bytes,
                  kUnwritten, bytes);
    }
  }
  // Whether the copy wrote the last row and the last column (a frame that
  // filled them with the mark itself would be one colour there: taken as
  // unwritten). wlroots 0.15 copies a frame of a new mode into a buffer
  // described for the old one and fills what lies outside the frame with
  // zeros, the X byte included, where every pixel it copies has its X byte
  // set: a last pixel of four zero bytes under a first with its X byte set
  // is outside the frame.
  bool EdgesWritten(const FrameInfo& info) const {
    const auto* base = static_cast<const uint8_t*>(memory->address);
    const int bytes = BytesPerPixel(info);
    const uint8_t* lastRow = base + static_cast<size_t>(info.height - 1) * info.stride;
    bool rowMarked = true, columnMarked = true;
    for (size_t i = 0; rowMarked && i < static_cast<size_t>(info.width) * bytes; ++i) {
      rowMarked = lastRow[i] == kUnwritten;
    }
    for (int row = 0; columnMarked && row < info.height; ++row) {
      const uint8_t* pixel =
          base + static_cast<size_t>(row) * info.stride + (info.width - 1) * bytes;
      for (int i = 0; columnMarked && i < bytes; ++i) columnMarked = pixel[i] == kUnwritten;
    }
    if (rowMarked || columnMarked) return false;
    if (bytes != 4 || base[3] == 0) return true;
    const uint8_t* last = lastRow + static_cast<size_t>(info.width - 1) * 4;
    return (last[0] | last[1] | last[2] | last[3]) != 0;
  }

  // How many times the output's mode has been told; a gone output counts as changed.
  unsigned ModesSeen(uint32_t outputId) const {
    for (const auto& output : wayland->Outputs()) {
      if (output->id == outputId) return output->modesSeen;
    }
    return ~0u;
  }
};

ScreencopyDisplay::ScreencopyDisplay() = default;
ScreencopyDisplay::~ScreencopyDisplay() = default;

void ScreencopyDisplay::Open() {
  if (connection_) return;
  auto c = std::make_unique<Connection>();
  Connection* raw = c.get();
  c->wayland = std::make_unique<WaylandConnection>(
      [raw](wl_registry* registry, uint32_t id, const char* interface, uint32_t version) {
        return raw->Bind(registry, id, interface, version);
      });
  if (c->manager == nullptr || c->shm == nullptr) {
    throw EOutOfResources(
        "The compositor offers no screen copy (zwlr_screencopy_manager_v1); "
        "KAPLO_CAPTURE=portal asks the desktop's Screenshot portal instead");
  }
  connection_ = std::move(c);
}

ScreenFrame ScreencopyDisplay::CaptureFrame() { return connection_->CopyFrame(); }

}  // namespace platform
