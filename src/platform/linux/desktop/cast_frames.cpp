#include "platform/linux/desktop/cast_frames.h"

#include <time.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "platform/errors.h"
#include "platform/linux/desktop/portal_request.h"

namespace platform {

namespace {

// Where blue, green and red sit among a pixel's four bytes.
struct ByteSpots {
  int blue, green, red;
};

ByteSpots SpotsOf(CastPixelOrder order) {
  switch (order) {
    case CastPixelOrder::BGRx:
    case CastPixelOrder::BGRA:
      return {0, 1, 2};
    case CastPixelOrder::RGBx:
    case CastPixelOrder::RGBA:
      return {2, 1, 0};
    case CastPixelOrder::xRGB:
    case CastPixelOrder::ARGB:
      return {3, 2, 1};
    case CastPixelOrder::xBGR:
    case CastPixelOrder::ABGR:
      return {1, 2, 3};
  }
  return {0, 1, 2};
}

bool RowsLieWithin(const CastBuffer& buffer) {
  if (buffer.data == nullptr || buffer.width <= 0 || buffer.height <= 0) return false;
  const uint64_t rowBytes = 4ull * static_cast<uint64_t>(buffer.width);
  if (buffer.stride <= 0 || static_cast<uint64_t>(buffer.stride) < rowBytes) return false;
  const uint64_t span =
      static_cast<uint64_t>(buffer.stride) * static_cast<uint64_t>(buffer.height - 1) + rowBytes;
  if (buffer.filled < span) return false;  // the producer wrote less than a frame
  return static_cast<uint64_t>(buffer.offset) + span <= buffer.size;
}

// Where the producer's stamp is not on our clock (more than a second from
// the arrival), the arrival stands for it.
int64_t PaintedTime(int64_t said, int64_t arrived) {
  if (said <= 0 || std::llabs(arrived - said) > 1'000'000'000) return arrived;
  return said;
}

}  // namespace

int64_t MonotonicNow() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<int64_t>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

void ConvertCastRow(const uint8_t* from, uint8_t* to, int width, CastPixelOrder order) {
  const ByteSpots spots = SpotsOf(order);
  if (spots.blue == 0 && spots.green == 1 && spots.red == 2) {
    std::memcpy(to, from, static_cast<size_t>(width) * 4);
    for (int x = 0; x < width; ++x) to[4 * x + 3] = 0;
    return;
  }
  for (int x = 0; x < width; ++x) {
    const uint8_t* pixel = from + 4 * x;
    uint8_t* ours = to + 4 * x;
    ours[0] = pixel[spots.blue];
    ours[1] = pixel[spots.green];
    ours[2] = pixel[spots.red];
    ours[3] = 0;
  }
}

bool CastFrames::Offer(const CastBuffer& buffer) {
  if (buffer.damaged || !RowsLieWithin(buffer)) return false;
  std::shared_ptr<CastFrame> frame;
  {
    std::lock_guard<std::mutex> hold(lock_);
    frame = std::move(spare_);
  }
  if (!frame) frame = std::make_shared<CastFrame>();
  frame->arrived = MonotonicNow();
  frame->painted = PaintedTime(buffer.painted, frame->arrived);
  frame->width = buffer.width;
  frame->height = buffer.height;
  frame->pixels.resize(static_cast<size_t>(buffer.width) * 4 * buffer.height);
  for (int y = 0; y < buffer.height; ++y) {
    ConvertCastRow(buffer.data + buffer.offset + static_cast<size_t>(y) * buffer.stride,
                   frame->pixels.data() + static_cast<size_t>(y) * 4 * buffer.width, buffer.width,
                   buffer.order);
  }
  {
    std::lock_guard<std::mutex> hold(lock_);
    frame->serial = ++serial_;
    std::shared_ptr<const CastFrame> replaced = std::move(newest_);
    newest_ = frame;
    // Held by nobody else, the replaced frame's memory serves the next one.
    if (replaced && replaced.use_count() == 1) {
      spare_ = std::const_pointer_cast<CastFrame>(std::move(replaced));
    }
  }
  changed_.notify_all();
  return true;
}

void CastFrames::End(const std::string& why) {
  {
    std::lock_guard<std::mutex> hold(lock_);
    if (ended_.empty()) ended_ = why.empty() ? "The screen cast ended" : why;
  }
  changed_.notify_all();
}

std::shared_ptr<const CastFrame> CastFrames::Newest() const {
  std::lock_guard<std::mutex> hold(lock_);
  return newest_;
}

std::shared_ptr<const CastFrame> CastFrames::NewerThan(
    uint64_t serial, std::chrono::steady_clock::time_point deadline) const {
  std::unique_lock<std::mutex> hold(lock_);
  changed_.wait_until(hold, deadline, [&] { return serial_ > serial || !ended_.empty(); });
  return serial_ > serial ? newest_ : nullptr;
}

std::shared_ptr<const CastFrame> CastFrames::PaintedSince(
    int64_t painted, std::chrono::steady_clock::time_point deadline) const {
  std::unique_lock<std::mutex> hold(lock_);
  // Frames come in order of painting: the newest tells.
  changed_.wait_until(hold, deadline,
                      [&] { return (newest_ && newest_->painted >= painted) || !ended_.empty(); });
  return newest_ && newest_->painted >= painted ? newest_ : nullptr;
}

std::string CastFrames::Ended() const {
  std::lock_guard<std::mutex> hold(lock_);
  return ended_;
}

namespace {

bool ShowsTheWindow(const CastFrame& frame, const WindowMarks* window) {
  return window != nullptr &&
         window->ShownIn(frame.pixels.data(), frame.width, frame.height, 4 * frame.width);
}

// Frames come in order of painting, and once one without the window has
// come no later one shows it again: the first frame painted since the
// hiding that does not show the window is the shot. Its stamp alone cannot
// tell: GNOME stamps one or two frames that still show an unmapped window
// up to tens of milliseconds after the hiding was carried out, more on a busy
// machine.
std::shared_ptr<const CastFrame> FrameWithoutTheWindow(const CastFrames& frames,
                                                       int64_t windowLeftAt,
                                                       const WindowMarks* window,
                                                       const ShotWaits& waits) {
  const auto now = std::chrono::steady_clock::now();
  const auto goneBy = now + waits.gone;
  std::shared_ptr<const CastFrame> frame = frames.PaintedSince(windowLeftAt, now + waits.change);
  // Nothing painted since: the screen did not change, as where the window
  // was not on the screen cast; the newest stands unless it shows the window.
  if (!frame) frame = frames.Newest();
  while (frame && ShowsTheWindow(*frame, window)) {
    std::shared_ptr<const CastFrame> next = frames.NewerThan(frame->serial, goneBy);
    if (!next) {
      const std::string ended = frames.Ended();
      if (!ended.empty()) throw EOutOfResources(ended);
      throw EOutOfResources(WindowStillShownText(waits.gone));
    }
    frame = std::move(next);
  }
  return frame;
}

}  // namespace

std::shared_ptr<const CastFrame> ShotFrame(const CastFrames& frames, int64_t windowLeftAt,
                                           const WindowMarks* window, const ShotWaits& waits) {
  const std::string ended = frames.Ended();
  if (!ended.empty()) throw EOutOfResources(ended);
  std::shared_ptr<const CastFrame> frame;
  if (windowLeftAt != 0) frame = FrameWithoutTheWindow(frames, windowLeftAt, window, waits);
  if (!frame) frame = frames.Newest();
  if (!frame) throw EOutOfResources("The desktop's screen cast has sent no picture yet");
  return frame;
}

}  // namespace platform
