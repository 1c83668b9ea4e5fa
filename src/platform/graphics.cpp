#include "platform/graphics.h"

#include "platform/errors.h"

namespace platform {

namespace {

// The screen's context for as long as one call needs it.
struct ScreenContext {
  HDC dc = GetDC(nullptr);
  ~ScreenContext() {
    if (dc != nullptr) ReleaseDC(nullptr, dc);
  }
};

}  // namespace

TBitmap::~TBitmap() {
  if (selectedIn_ != nullptr) SelectObject(selectedIn_, nullptr);
  DeleteObject(handle_);
}

std::unique_ptr<TBitmap> TBitmap::CreateScreenCompatible(int width, int height) {
  auto bitmap = std::make_unique<TBitmap>();
  if (width <= 0 || height <= 0) return bitmap;  // an empty picture
  ScreenContext screen;
  if (screen.dc == nullptr) throw EOutOfResources(LastErrorText());
  bitmap->handle_ = CreateScreenBitmap(screen.dc, width, height);
  if (bitmap->handle_ == nullptr) throw EOutOfResources(LastErrorText());
  HDC dc = CreateCompatibleDC(screen.dc);
  if (dc == nullptr) throw EOutOfResources(LastErrorText());
  SelectObject(dc, bitmap->handle_);
  PatBlt(dc, 0, 0, width, height, WHITENESS);
  DeleteDC(dc);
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
  if (handle == handle_) return;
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

TPixelFormat TBitmap::PixelFormat() const {
  if (pf24bit_) return TPixelFormat::pf24bit;
  BITMAP info;
  if (GetObject(handle_, &info) && info.bmBits != nullptr && info.bmBitsPixel == 24) {
    return TPixelFormat::pf24bit;
  }
  return TPixelFormat::pfDevice;
}

void TBitmap::SetPixelFormat(TPixelFormat format) {
  if (format != TPixelFormat::pf24bit || handle_ == nullptr) return;
  // The 24-bit rows are made from the device bitmap when they are read, a
  // few at a time, instead of as a second whole image.
  pf24bit_ = true;
}

TCanvas::TCanvas(TBitmap* bitmap) : bitmap_(bitmap) {
  ScreenContext screen;
  if (screen.dc != nullptr) dc_ = CreateCompatibleDC(screen.dc);
  if (dc_ == nullptr) throw EInvalidOperation("Canvas does not allow drawing");
  if (!bitmap_->Empty()) {
    SelectObject(dc_, bitmap_->RawHandle());
    bitmap_->SetSelectedIn(dc_);
  }
}

HDC TCanvas::Handle() const {
  if (!bitmap_->Empty() && bitmap_->SelectedIn() != dc_) {
    SelectObject(dc_, bitmap_->RawHandle());
    bitmap_->SetSelectedIn(dc_);
  }
  return dc_;
}

TCanvas::~TCanvas() {
  if (bitmap_->SelectedIn() == dc_) bitmap_->Handle();  // out of the context before it goes
  DeleteDC(dc_);
}

TImage::~TImage() {
  canvas_.reset();  // before the bitmap it draws on
}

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
