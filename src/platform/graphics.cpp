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
  bitmap->handle_ = CreateCompatibleBitmap(screen.dc, width, height);
  if (bitmap->handle_ == nullptr) throw EOutOfResources(LastErrorText());
  HDC dc = CreateCompatibleDC(screen.dc);
  if (dc == nullptr) throw EOutOfResources(LastErrorText());
  SelectObject(dc, bitmap->handle_);
  PatBlt(dc, 0, 0, width, height, WHITENESS);
  DeleteDC(dc);
  return bitmap;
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
  BITMAP info;
  if (GetObject(handle_, &info) && info.bmBits != nullptr && info.bmBitsPixel == 24) {
    return TPixelFormat::pf24bit;
  }
  return TPixelFormat::pfDevice;
}

void TBitmap::SetPixelFormat(TPixelFormat format) {
  if (format != TPixelFormat::pf24bit || handle_ == nullptr ||
      PixelFormat() == TPixelFormat::pf24bit) {
    return;
  }
  BITMAPINFO info{};
  info.bmiHeader.biSize = 40;
  info.bmiHeader.biWidth = Width();
  info.bmiHeader.biHeight = Height();
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 24;
  if (selectedIn_ != nullptr) SelectObject(selectedIn_, nullptr);
  ScreenContext screen;
  if (screen.dc == nullptr) throw EOutOfResources(LastErrorText());
  void* bits = nullptr;
  HBITMAP image = CreateDIBSection(screen.dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  if (image == nullptr) throw EOutOfResources(LastErrorText());
  GetDIBits(screen.dc, handle_, 0, static_cast<UINT>(Height()), bits, &info, DIB_RGB_COLORS);
  DeleteObject(handle_);
  handle_ = image;
  if (selectedIn_ != nullptr) SelectObject(selectedIn_, handle_);
}

TCanvas::TCanvas(TBitmap* bitmap) : bitmap_(bitmap) {
  ScreenContext screen;
  if (screen.dc != nullptr) dc_ = CreateCompatibleDC(screen.dc);
  if (dc_ == nullptr) throw EInvalidOperation("Canvas does not allow drawing");
  if (!bitmap_->Empty()) {
    SelectObject(dc_, bitmap_->Handle());
    bitmap_->SetSelectedIn(dc_);
  }
}

TCanvas::~TCanvas() {
  bitmap_->SetSelectedIn(nullptr);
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

TScreen* Screen() {
  static TScreen screen;
  return &screen;
}

}  // namespace platform
