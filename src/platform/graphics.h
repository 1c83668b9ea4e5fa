// The image objects a shot is made of: an image component whose picture holds
// a bitmap, a drawing surface over it, and the screen object.
#pragma once

#include <memory>

#include "platform/gdi.h"
#include "platform/owned_dc.h"

namespace platform {

enum class TPixelFormat { pfDevice, pf24bit };

// Owns one bitmap handle: device-dependent as made, read as a 24-bit image
// once its pixel format is set to pf24bit.
class TBitmap {
 public:
  TBitmap() = default;
  ~TBitmap();
  TBitmap(const TBitmap&) = delete;
  TBitmap& operator=(const TBitmap&) = delete;

  // A white bitmap in the screen's format; raises EOutOfResources.
  static std::unique_ptr<TBitmap> CreateScreenCompatible(int width, int height);

  // The bitmap for a graphics call of its own: taken out of its canvas's
  // context first, as a bitmap can be selected into one context only (the
  // canvas selects it again when it draws next).
  HBITMAP Handle() const;
  // Takes over a bitmap handle (deleting the one held before), as pixels
  // made elsewhere become the image's.
  void SetHandle(HBITMAP handle);
  bool Empty() const { return handle_ == nullptr; }
  int Width() const;
  int Height() const;
  TPixelFormat PixelFormat() const;
  // pf24bit makes the bitmap a 24-bit image: its pixels stay where they are
  // and are read as 24-bit rows (GetDIBits) by whoever reads them.
  void SetPixelFormat(TPixelFormat format);

  // Used by the canvas: the context the bitmap is selected into, if any.
  void SetSelectedIn(HDC dc) { selectedIn_ = dc; }
  HDC SelectedIn() const { return selectedIn_; }
  HBITMAP RawHandle() const { return handle_; }

 private:
  HBITMAP handle_ = nullptr;
  mutable HDC selectedIn_ = nullptr;
  bool pf24bit_ = false;
};

// A drawing surface: a memory context compatible with the screen, with the
// bitmap selected into it.
class TCanvas {
 public:
  explicit TCanvas(TBitmap* bitmap);  // raises EInvalidOperation
  ~TCanvas();
  TCanvas(const TCanvas&) = delete;
  TCanvas& operator=(const TCanvas&) = delete;
  // The context, with the bitmap selected into it.
  HDC Handle() const;

 private:
  TBitmap* bitmap_;
  OwnedDc dc_;
};

class TPicture {
 public:
  TBitmap* Bitmap() const { return bitmap_.get(); }
  bool HasGraphic() const { return bitmap_ != nullptr; }
  void SetBitmap(std::unique_ptr<TBitmap> bitmap) { bitmap_ = std::move(bitmap); }

 private:
  std::unique_ptr<TBitmap> bitmap_;
};

// An image component that is never shown: a size, a picture, and a canvas
// whose first use makes the picture's white, screen-compatible bitmap.
class TImage {
 public:
  ~TImage();
  void SetWidth(int width) { width_ = width; }
  void SetHeight(int height) { height_ = height; }
  int Width() const { return width_; }
  int Height() const { return height_; }
  TPicture* Picture() { return &picture_; }
  TCanvas* Canvas();

 private:
  int width_ = 0;
  int height_ = 0;
  TPicture picture_;
  std::unique_ptr<TCanvas> canvas_;
};

// The primary screen's size. Where the screen cannot be reached, the
// display's own reason is raised (EOutOfResources), rather than a size of 0
// that a later call would fail on with a reason of its own.
class TScreen {
 public:
  int Width() const { return Measured(GetSystemMetrics(SM_CXSCREEN)); }
  int Height() const { return Measured(GetSystemMetrics(SM_CYSCREEN)); }

 private:
  static int Measured(int size);
};

TScreen* Screen();

}  // namespace platform
