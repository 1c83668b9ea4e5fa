/*
 * Ties the life of a bitmap to the memory context it is drawn through. An image makes its bitmap
 * and canvas on first use; the canvas selects the bitmap into its context and records that in the
 * bitmap's selectedIn_. Handle() of the bitmap undoes the selection for outside calls, and
 * Handle() of the canvas restores it, so both sides rely on that one field.
 */
#include "platform/graphics.h"

#include "platform/errors.h"

namespace platform {

TBitmap::~TBitmap() {
  // Deselected first, so that the bitmap is not deleted while a context still holds it.
  if (selectedIn_ != nullptr) SelectObject(selectedIn_, nullptr);
  DeleteObject(handle_);
}

std::unique_ptr<TBitmap> TBitmap::CreateScreenCompatible(int width, int height) {
  auto bitmap = std::make_unique<TBitmap>();
  if (width <= 0 || height <= 0) return bitmap;  // an empty picture
  const OwnedDc screen = OwnedDc::OfScreen();
  if (!screen) throw EOutOfResources(LastErrorText());
  bitmap->handle_ = CreateScreenBitmap(screen.get(), width, height);
  if (bitmap->handle_ == nullptr) throw EOutOfResources(LastErrorText());
  const OwnedDc dc(CreateCompatibleDC(screen.get()));
  if (!dc) throw EOutOfResources(LastErrorText());
  // This selection is not recorded in selectedIn_, as the context lasts only until the return.
  SelectObject(dc.get(), bitmap->handle_);
  PatBlt(dc.get(), 0, 0, width, height, WHITENESS);
  return bitmap;
}

HBITMAP TBitmap::Handle() const {
  if (selectedIn_ != nullptr) {
    SelectObject(selectedIn_, nullptr);
    selectedIn_ = nullptr;
  }
  return handle_;
}

void TBitmap::SetHandle(HBITMAP handle) {
  // Without this check, setting the same handle again would delete the bitmap being kept.
  if (handle == handle_) return;
  // Handle() rather than handle_, to take the old bitmap out of its canvas's context before it is
  // deleted.
  DeleteObject(Handle());
  handle_ = handle;
  pf24bit_ = false;
}

int TBitmap::Width() const {
  BITMAP info;
  return GetObject(handle_, &info) ? info.bmWidth : 0;
}

int TBitmap::Height() const {
  BITMAP info;
  return GetObject(handle_, &info) ? info.bmHeight : 0;
}

// Either the flag or a real 24-bit bitmap with its own pixel memory counts as pf24bit.
TPixelFormat TBitmap::PixelFormat() const {
  if (pf24bit_) return TPixelFormat::pf24bit;
  BITMAP info;
  if (GetObject(handle_, &info) && info.bmBits != nullptr && info.bmBitsPixel == 24) {
    return TPixelFormat::pf24bit;
  }
  return TPixelFormat::pfDevice;
}

void TBitmap::SetPixelFormat(TPixelFormat format) {
  // Other formats and an empty bitmap are ignored, so only SetHandle with a different handle
  // clears the flag again.
  if (format != TPixelFormat::pf24bit || handle_ == nullptr) return;
  // The 24-bit rows are made from the device bitmap when they are read, a
  // few at a time, instead of as a second whole image.
  pf24bit_ = true;
}

TCanvas::TCanvas(TBitmap* bitmap) : bitmap_(bitmap) {
  const OwnedDc screen = OwnedDc::OfScreen();
  if (screen) dc_ = OwnedDc(CreateCompatibleDC(screen.get()));
  if (!dc_) throw EInvalidOperation("Canvas does not allow drawing");
  if (!bitmap_->Empty()) {
    SelectObject(dc_.get(), bitmap_->RawHandle());
    bitmap_->SetSelectedIn(dc_.get());
  }
}

HDC TCanvas::Handle() const {
  // True after TBitmap::Handle() took the bitmap out, or when a bitmap that was empty has since
  // been given a handle.
  if (!bitmap_->Empty() && bitmap_->SelectedIn() != dc_.get()) {
    SelectObject(dc_.get(), bitmap_->RawHandle());
    bitmap_->SetSelectedIn(dc_.get());
  }
  return dc_.get();
}

TCanvas::~TCanvas() {
  // Out of the context before the context goes.
  if (bitmap_->SelectedIn() == dc_.get()) bitmap_->Handle();
}

TImage::~TImage() {
  canvas_.reset();  // before the bitmap it draws on
}

// Width and height count only when the picture has no bitmap yet; later changes to them do not
// resize it.
TCanvas* TImage::Canvas() {
  if (!canvas_) {
    if (!picture_.HasGraphic())
      picture_.SetBitmap(TBitmap::CreateScreenCompatible(width_, height_));
    canvas_ = std::make_unique<TCanvas>(picture_.Bitmap());
  }
  return canvas_.get();
}

int TScreen::Measured(int size) {
  if (size <= 0) throw EOutOfResources(LastErrorText());
  return size;
}

TScreen* Screen() {
  static TScreen screen;
  return &screen;
}

}  // namespace platform
