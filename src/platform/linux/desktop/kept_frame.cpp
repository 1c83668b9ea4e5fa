#include "platform/linux/desktop/kept_frame.h"

#include <algorithm>
#include <cstring>

#include "platform/errors.h"
#include "platform/linux/desktop/frame_geometry.h"

namespace platform {

int ScreenFrame::Width() const { return TurnsSideways(transform) ? storedHeight : storedWidth; }
int ScreenFrame::Height() const { return TurnsSideways(transform) ? storedWidth : storedHeight; }

void ScreenFrame::Copy(int x, int y, int w, int h, uint8_t* dst, int dstStride) const {
  CopyFrameRows(rows, storedWidth, storedHeight, stride, format.bitsPerPixel, yInvert, transform, x,
                y, w, h, dst, dstStride);
}

bool ScreenFrame::Lend(Display::LentPixels* out) const {
  const bool asIs = backendBuffer && !yInvert && transform == 0 &&
                    stride == RowStride(storedWidth, format.bitsPerPixel);
  if (!asIs) return false;
  // Lendable memory is the backend's to write, which it gives up while lent.
  out->data = const_cast<uint8_t*>(rows);
  out->stride = stride;
  out->lease = std::const_pointer_cast<void>(lease);
  return true;
}

KeptFrameDisplay::KeptFrameDisplay(std::optional<PixelFormat> everyFrame,
                                   std::chrono::milliseconds kept)
    : everyFrame_(std::move(everyFrame)), keptFor_(kept) {}

int KeptFrameDisplay::Width() { return FrameToDescribe().Width(); }
int KeptFrameDisplay::Height() { return FrameToDescribe().Height(); }

PixelFormat KeptFrameDisplay::Format() {
  // The frame just handed out still describes the shot made of it.
  if (Recent()) return frame_->format;
  if (everyFrame_) return *everyFrame_;
  return FrameToDescribe().format;
}

void KeptFrameDisplay::Grab(int x, int y, int w, int h, uint8_t* dst, int dstStride) {
  FrameToHandOut().Copy(x, y, w, h, dst, dstStride);
}

bool KeptFrameDisplay::GrabIntoOwnMemory(int w, int h, LentPixels* out) {
  const ScreenFrame& next = FrameToDescribe();
  LentPixels lent;
  if (next.Width() != w || next.Height() != h || !next.Lend(&lent)) {
    return false;  // Grab copies the same frame, in our layout
  }
  FrameToHandOut();
  *out = std::move(lent);
  return true;
}

void KeptFrameDisplay::WindowLeftScreen() { DropKeptFrame(); }

void KeptFrameDisplay::DropKeptFrame() {
  frame_.reset();
  handedOut_ = true;
}

bool KeptFrameDisplay::Recent() const {
  return frame_ && std::chrono::steady_clock::now() - captured_ < keptFor_;
}

const ScreenFrame& KeptFrameDisplay::FrameToDescribe() {
  Open();
  if (!Recent() || handedOut_) CaptureAnew();
  return *frame_;
}

const ScreenFrame& KeptFrameDisplay::FrameToHandOut() {
  Open();
  if (!Recent() || handedOut_) {
    // A size told too long ago for its frame to be kept must still hold.
    const bool told = frame_ && !handedOut_;
    const int width = told ? frame_->Width() : 0, height = told ? frame_->Height() : 0;
    CaptureAnew();
    if (told && (frame_->Width() != width || frame_->Height() != height)) {
      throw EOutOfResources("The screen changed its size while it was being copied");
    }
  }
  handedOut_ = true;
  return *frame_;
}

void KeptFrameDisplay::CaptureAnew() {
  // A backend's buffer goes back first, for the new frame. Other memory stays
  // until the new frame is in: freed first, the allocator would give its
  // pages back to the system and fault them in again for the new frame.
  if (frame_ && frame_->backendBuffer) frame_.reset();
  handedOut_ = true;
  frame_ = CaptureFrame();
  captured_ = std::chrono::steady_clock::now();
  handedOut_ = false;
}

}  // namespace platform
