// A shot asks the display for the screen's width, height and format before
// it copies the pixels. Where a backend captures whole frames (the screen
// copy, the portals), the frame captured to answer the first question is
// kept and answers the rest, and the copy that follows hands it out: a
// shot's size, format and pixels then come from one frame. Each backend only
// captures frames; when one is kept, reused or captured anew is decided here.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>

#include "platform/linux/capture/display.h"

namespace platform {

// One whole frame of the primary screen, as a backend captured it.
struct ScreenFrame {
  const uint8_t* rows = nullptr;  // the first row as stored
  int storedWidth = 0, storedHeight = 0, stride = 0;
  PixelFormat format;
  bool yInvert = false;  // stored bottom row first
  int transform = 0;     // how the output shows its frames (wl_output's numbers)
  // The pixels lie in a buffer the backend keeps and copies its next frame
  // into unless a lease still holds it: such a frame goes back before the
  // next capture, and may be lent to a bitmap as it is, which then owns it.
  bool backendBuffer = false;
  std::shared_ptr<const void> lease;  // keeps `rows` alive

  // The size the user sees.
  int Width() const;
  int Height() const;
  void Copy(int x, int y, int w, int h, uint8_t* dst, int dstStride) const;
  // The whole frame lent out as top-down rows in our layout; false where it
  // is stored otherwise or may not be lent.
  bool Lend(Display::LentPixels* out) const;
};

// A frame over 32-bit pixels packed top row first in our layout (a portal's
// picture, a cast's frame), which the frame keeps alive.
template <typename Picture>
ScreenFrame PackedFrame(std::shared_ptr<Picture> picture) {
  ScreenFrame frame;
  frame.rows = reinterpret_cast<const uint8_t*>(picture->pixels.data());
  frame.storedWidth = picture->width;
  frame.storedHeight = picture->height;
  frame.stride = 4 * picture->width;
  frame.lease = std::move(picture);
  return frame;
}

class KeptFrameDisplay : public Display {
 public:
  int Width() override;
  int Height() override;
  PixelFormat Format() override;
  void Grab(int x, int y, int w, int h, uint8_t* dst, int dstStride) override;
  bool GrabIntoOwnMemory(int w, int h, LentPixels* out) override;
  // A frame captured while the window was on the screen shows it: none is kept past this.
  void WindowLeftScreen() override;

 protected:
  // `everyFrame`: the format every frame has, where the backend knows it
  // without capturing one. `kept`: how long a frame asked about is kept for
  // the copy that follows.
  explicit KeptFrameDisplay(std::optional<PixelFormat> everyFrame = std::nullopt,
                            std::chrono::milliseconds kept = std::chrono::milliseconds(500));

  // One whole new frame of the primary screen; raises EOutOfResources.
  virtual ScreenFrame CaptureFrame() = 0;
  // Forgets the kept frame: the next question captures anew.
  void DropKeptFrame();

 private:
  bool Recent() const;
  // The frame a question about the screen describes: the one not yet handed
  // out, while it is recent, else a new one, which the next copy hands out.
  const ScreenFrame& FrameToDescribe();
  // The frame a copy hands out: the one asked about, while it is recent, else
  // a new one, which must still have the size told for it.
  const ScreenFrame& FrameToHandOut();
  void CaptureAnew();

  std::optional<PixelFormat> everyFrame_;
  std::chrono::milliseconds keptFor_;
  std::optional<ScreenFrame> frame_;  // the last one captured
  std::chrono::steady_clock::time_point captured_;
  bool handedOut_ = true;  // a copy has taken it; the next question captures anew
};

}  // namespace platform
