// The frames a screen cast delivers, kept for the shots: the stream's thread
// offers each buffer as it arrives, and the newest whole frame is kept in
// our 32-bit layout (bytes blue, green, red, 0), so that a shot on the GUI
// thread is a copy of it. A frame once kept is never written again: a newer
// one replaces it, while a shot still copying the old one keeps it alive.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/linux/desktop/window_marks.h"

namespace platform {

// The byte orders of 32-bit pixels a desktop streams, named as PipeWire
// names them (bytes in memory, first to last; x a byte to ignore).
enum class CastPixelOrder { BGRx, BGRA, RGBx, RGBA, xRGB, ARGB, xBGR, ABGR };

// One buffer as the stream hands it over.
struct CastBuffer {
  const uint8_t* data = nullptr;  // the start of the mapped memory
  size_t size = 0;                // bytes mapped
  uint32_t offset = 0;            // where the picture's first row starts
  int32_t stride = 0;             // bytes from one row to the next
  uint32_t filled = 0;            // bytes the producer wrote from `offset`
  int width = 0;
  int height = 0;
  CastPixelOrder order = CastPixelOrder::BGRx;
  bool damaged = false;  // the producer marked it corrupted
  int64_t painted = 0;   // when it was painted (CLOCK_MONOTONIC, ns); 0: not said
};

// CLOCK_MONOTONIC in nanoseconds, the clock desktops stamp frames with.
int64_t MonotonicNow();

struct CastFrame {
  int width = 0;
  int height = 0;
  uint64_t serial = 0;          // 1 for the first frame, then one more each
  int64_t painted = 0;          // CLOCK_MONOTONIC, ns: as the producer said, else arrival
  int64_t arrived = 0;          // CLOCK_MONOTONIC, ns
  std::vector<uint8_t> pixels;  // top row first, 4 * width bytes a row: B, G, R, 0
  const uint8_t* Row(int y) const { return pixels.data() + static_cast<size_t>(y) * 4 * width; }
};

class CastFrames {
 public:
  // From the stream's thread. Keeps the buffer's picture as the newest
  // frame; false, with nothing kept, for a buffer that is empty, damaged,
  // or whose rows do not lie within its memory.
  bool Offer(const CastBuffer& buffer);
  // The stream ended; `why` says how. Wakes whoever waits for a frame.
  void End(const std::string& why);

  // The newest frame; null before the first.
  std::shared_ptr<const CastFrame> Newest() const;
  // Waits until a frame newer than `serial` is kept, the stream ends or
  // the deadline passes; the newest frame then, null if none is newer.
  std::shared_ptr<const CastFrame> NewerThan(uint64_t serial,
                                             std::chrono::steady_clock::time_point deadline) const;
  // The same for the first frame painted at `painted` or later.
  std::shared_ptr<const CastFrame> PaintedSince(
      int64_t painted, std::chrono::steady_clock::time_point deadline) const;
  // Why the stream ended; empty while it runs.
  std::string Ended() const;

 private:
  mutable std::mutex lock_;
  mutable std::condition_variable changed_;
  std::shared_ptr<const CastFrame> newest_;
  std::shared_ptr<CastFrame> spare_;  // a replaced frame no shot holds, reused for the next
  uint64_t serial_ = 0;
  std::string ended_;
};

// How long a shot after the window's hiding waits on the cast.
struct ShotWaits {
  // For a frame painted since the hiding; where none comes the screen did
  // not change, and the newest stands.
  std::chrono::milliseconds change;
  // For a frame without the window, after which the shot fails.
  std::chrono::milliseconds gone;
};

// The waits of Kaplo's shots from a cast. After Kaplo's window left the
// screen, a frame painted since comes within a frame's latency (50-110 ms on
// GNOME idle, up to 500 ms busy); where none comes in this time the screen
// did not change, as where the window was on another monitor. A frame that
// still shows the window is never the shot: the next frames come as the
// desktop paints them, and where none without the window comes in the
// second time the shot fails, rather than keep the window hidden.
constexpr ShotWaits kCastShotWaits = {std::chrono::milliseconds(500), std::chrono::seconds(3)};

// The frame a shot takes from a cast: the newest, or where Kaplo's window
// left the screen at `windowLeftAt` (CLOCK_MONOTONIC, ns; 0 where it did
// not), the first frame painted since then that `window` (the window's
// marks; null where the window's picture is not known) does not find in
// it. A frame that shows the window is never the shot. Raises
// EOutOfResources when the cast ended or has sent no frame, or when no
// frame without the window came.
std::shared_ptr<const CastFrame> ShotFrame(const CastFrames& frames, int64_t windowLeftAt,
                                           const WindowMarks* window, const ShotWaits& waits);

// The bytes of one pixel in `order` turned into ours (blue, green, red, 0).
void ConvertCastRow(const uint8_t* from, uint8_t* to, int width, CastPixelOrder order);

}  // namespace platform
