#include "platform/gdi.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <utility>

#include "platform/linux/capture/display.h"
#include "platform/errors.h"
#include "platform/pixel_memory.h"

namespace platform {

// The pixels of a device bitmap that holds a whole copy of the screen for
// one shot, left on the screen: whoever reads the bitmap's rows gets them a
// band at a time, each copied into the display's own memory and read where
// it lies, so that no whole frame is ever made or copied.
struct ScreenBands {
  int bandRows = 0;
  int held = -1;  // the band whose rows are at hand, or -1
  Display::LentPixels lent;
  PixelMemory own;  // a band the display could not lend, copied here
  Surface rows;

  // Band `band` (the rows from band * bandRows) of a bitmap of `width` x
  // `height` in `format`. Raises EOutOfResources when the copy fails.
  const Surface& Band(int band, int width, int height, const PixelFormat* format) {
    if (held == band) return rows;
    held = -1;
    lent = Display::LentPixels();  // the display's memory goes back for the next band
    Display& display = CurrentDisplay();
    const int first = band * bandRows, count = std::min(bandRows, height - first);
    if (display.GrabRowsIntoOwnMemory(first, count, width, &lent)) {
      rows = Surface{lent.data, lent.stride, width, count, false, format};
    } else {
      const int stride = RowStride(width, format->bitsPerPixel);
      if (own.size() < static_cast<size_t>(stride) * bandRows) {
        own = PixelMemory(static_cast<size_t>(stride) * bandRows);
      }
      rows = Surface{own.data(), stride, width, count, false, format};
      FillWhite(rows, 0, 0, width, count);  // what the screen no longer covers stays white
      display.Grab(0, first, width, count, own.data(), stride);
    }
    held = band;
    return rows;
  }
};

// A bitmap's pixels live in its own memory, or, for a device bitmap that
// holds a whole copy of the screen, in the display's memory the server wrote
// them into, or still on the screen (ScreenBands). A device bitmap gets
// memory only when something needs it, so that a white fill followed by a
// copy of the whole screen costs nothing.
struct GdiBitmap {
  int width = 0;
  int height = 0;
  PixelFormat format;
  bool deviceIndependent = false;  // then stored bottom row first
  int stride = 0;
  PixelMemory own;
  std::shared_ptr<void> lent;  // holds the display's memory while `bits` points into it
  uint8_t* bits = nullptr;     // null until first needed
  bool white = false;          // all white, not yet written out
  // Set: the pixels are still the screen's.
  std::unique_ptr<ScreenBands> onScreen;

  uint8_t* Bits() {
    if (bits == nullptr) {
      own = PixelMemory(static_cast<size_t>(stride) * height);  // may throw std::bad_alloc
      bits = own.data();
      if (white || onScreen) FillWhite(AsSurfaceOf(bits), 0, 0, width, height);
      if (onScreen) {
        // Wanted whole after all: the screen is copied now, as it is.
        onScreen.reset();
        CurrentDisplay().Grab(0, 0, width, height, bits, stride);
      }
    }
    white = false;
    return bits;
  }

  // The pixels are the screen's, read a band at a time when they are read.
  void LeaveOnScreen(int bandRows) {
    own = PixelMemory();
    lent.reset();
    bits = nullptr;
    white = false;
    onScreen = std::make_unique<ScreenBands>();
    onScreen->bandRows = bandRows;
  }

  // The rows [first, first + count) at hand, top row first: `count` may be
  // cut to the end of a band. Raises as Bits() and ScreenBands::Band do.
  Surface Rows(int first, int count) {
    if (onScreen) {
      const int band = first / onScreen->bandRows;
      const Surface& rows = onScreen->Band(band, width, height, &format);
      const int skipped = first - band * onScreen->bandRows;
      return RowsOf(rows, skipped, std::min(count, rows.height - skipped));
    }
    return RowsOf(AsSurface(), first, count);
  }

  // Memory about to be written whole, every byte of every row: a white fill
  // first would only be overwritten.
  uint8_t* BitsToOverwrite() {
    white = false;
    onScreen.reset();
    return Bits();
  }

  void Adopt(Display::LentPixels pixels) {
    onScreen.reset();
    own = PixelMemory();
    lent = std::move(pixels.lease);
    bits = pixels.data;
    stride = pixels.stride;
    white = false;
  }

  Surface AsSurface() { return AsSurfaceOf(Bits()); }

 private:
  Surface AsSurfaceOf(uint8_t* data) {
    return Surface{data, stride, width, height, deviceIndependent, &format};
  }
};

struct DeviceContext {
  bool screen = false;
  PixelFormat format;  // the screen's, for contexts and bitmaps made from this one
  HBITMAP selected = nullptr;
};

namespace {

// Runs `work`; false, with the reason in LastErrorText(), where memory
// cannot be had. A failure of the display passes through as it was raised.
template <class Work>
bool Reported(Work work) {
  try {
    work();
    return true;
  } catch (const std::bad_alloc&) {
    SetLastErrorText(kNotEnoughMemoryText);
  }
  return false;
}

HBITMAP NewBitmap(int width, int height, PixelFormat format, bool deviceIndependent) {
  if (width <= 0 || height <= 0) {
    SetLastErrorText("The parameter is incorrect");
    return nullptr;
  }
  const int64_t stride = (static_cast<int64_t>(width) * format.bitsPerPixel + 31) / 32 * 4;
  if (stride > INT32_MAX || stride * height > INT32_MAX) {
    SetLastErrorText(kNotEnoughMemoryText);
    return nullptr;
  }
  auto bitmap = std::make_unique<GdiBitmap>();
  bitmap->width = width;
  bitmap->height = height;
  bitmap->format = std::move(format);
  bitmap->deviceIndependent = deviceIndependent;
  bitmap->stride = static_cast<int>(stride);
  if (!deviceIndependent) return bitmap.release();  // its memory comes when needed
  try {
    bitmap->Bits();
  } catch (const std::bad_alloc&) {
    SetLastErrorText(kNotEnoughMemoryText);
    return nullptr;
  }
  // The bytes after a row's last whole pixel go to files as they are: zero
  // them, rather than leave whatever the memory held before.
  const int64_t used = static_cast<int64_t>(width) * bitmap->format.bitsPerPixel / 8;
  for (int y = 0; y < height; ++y) {
    std::memset(bitmap->bits + y * stride + used, 0, static_cast<size_t>(stride - used));
  }
  return bitmap.release();
}

// The display's own failure to open passes through as it was raised.
HDC NewScreenContext() {
  Display& display = CurrentDisplay();
  display.Open();
  auto dc = std::make_unique<DeviceContext>();
  dc->screen = true;
  dc->format = display.Format();
  return dc.release();
}

// The form a device-independent bitmap of `bpp` bits has; at 8 bits or fewer
// `colours` gives its table.
bool DibFormat(int bpp, const RGBQUAD* colours, size_t count, PixelFormat* out) {
  switch (bpp) {
    case 32:
      *out = PixelFormat{32, 0xFF0000, 0x00FF00, 0x0000FF, {}};
      return true;
    case 24:
      *out = Bgr24Format();
      return true;
    case 16:
      *out = Rgb555Format();
      return true;
    case 1:
    case 4:
    case 8:
      out->bitsPerPixel = bpp;
      out->palette.assign(size_t{1} << bpp, RGBQUAD{});
      std::copy(colours, colours + std::min(count, out->palette.size()), out->palette.begin());
      return true;
    default:
      SetLastErrorText("The parameter is incorrect");
      return false;
  }
}

// Moves a destination start and a source start along one axis past whichever
// is negative, shortening the length to match.
void ClipStart(int& d, int& s, int& length) {
  const int shift = std::max({0, -d, -s});
  d += shift;
  s += shift;
  length -= shift;
}

// Clips a copy of w x h from (sx, sy) in a source of sw x sh to (x, y) in a
// destination of dw x dh. False when nothing is left to copy.
bool ClipCopy(int& x, int& y, int& w, int& h, int& sx, int& sy, int sw, int sh, int dw, int dh) {
  ClipStart(x, sx, w);
  ClipStart(y, sy, h);
  w = std::min({w, dw - x, sw - sx});
  h = std::min({h, dh - y, sh - sy});
  return w > 0 && h > 0;
}

bool GrabIntoBitmap(HBITMAP target, int x, int y, int w, int h, int sx, int sy) {
  Display& display = CurrentDisplay();
  const int bpp = target->format.bitsPerPixel;
  const bool direct =
      !target->deviceIndependent && (x * bpp) % 8 == 0 && target->format == display.Format();
  // The whole screen into a whole device bitmap: the bitmap takes over the
  // memory the server wrote, and no one copies the frame again.
  const bool whole =
      x == 0 && y == 0 && sx == 0 && sy == 0 && w == target->width && h == target->height;
  Display::LentPixels lent;
  if (direct && whole && display.GrabIntoOwnMemory(w, h, &lent)) {
    target->Adopt(std::move(lent));
    return true;
  }
  if (direct && whole) {
    if (const int bandRows = display.BandRows(w, h); bandRows > 0) {
      target->LeaveOnScreen(bandRows);
      return true;
    }
  }
  if (direct) {
    // A row without padding bytes is overwritten whole by the copy.
    const bool everyByte = whole && static_cast<int64_t>(w) * bpp == target->stride * 8LL;
    uint8_t* bits = everyByte ? target->BitsToOverwrite() : target->Bits();
    uint8_t* first = bits + static_cast<ptrdiff_t>(y) * target->stride + x * bpp / 8;
    display.Grab(sx, sy, w, h, first, target->stride);
    return true;
  }
  // Another format: through a block in the screen's own format.
  const PixelFormat screenFormat = display.Format();
  const int stride = RowStride(w, screenFormat.bitsPerPixel);
  PixelMemory block(static_cast<size_t>(stride) * h);
  Surface from{block.data(), stride, w, h, false, &screenFormat};
  FillWhite(from, 0, 0, w, h);
  display.Grab(sx, sy, w, h, block.data(), stride);
  ConvertPixels(from, 0, 0, target->AsSurface(), x, y, w, h);
  return true;
}

}  // namespace

int GetSystemMetrics(int index) {
  Display& display = CurrentDisplay();
  if (index == SM_CXSCREEN) return display.Width();
  if (index == SM_CYSCREEN) return display.Height();
  return 0;
}

HDC CreateDCA(const char* driver, const char*, const char*, const void*) {
  if (driver == nullptr || std::strcmp(driver, "DISPLAY") != 0) {
    SetLastErrorText("The specified module could not be found");
    return nullptr;
  }
  return NewScreenContext();
}

HDC GetDC(void*) { return NewScreenContext(); }

int ReleaseDC(void*, HDC dc) { return DeleteDC(dc) ? 1 : 0; }

bool DeleteDC(HDC dc) {
  delete dc;
  return dc != nullptr;
}

HDC CreateCompatibleDC(HDC reference) {
  if (reference == nullptr) {
    SetLastErrorText("The parameter is incorrect");
    return nullptr;
  }
  auto dc = std::make_unique<DeviceContext>();
  dc->format = reference->format;
  return dc.release();
}

HBITMAP SelectObject(HDC dc, HBITMAP bitmap) {
  if (dc == nullptr || dc->screen) return nullptr;
  return std::exchange(dc->selected, bitmap);
}

int GetDeviceCaps(HDC dc, int index) {
  if (dc == nullptr) return 0;
  if (index == BITSPIXEL) return dc->format.bitsPerPixel;
  if (index == PLANES) return 1;
  return 0;
}

HBITMAP CreateCompatibleBitmap(HDC dc, int width, int height) {
  if (dc == nullptr) {
    SetLastErrorText("The parameter is incorrect");
    return nullptr;
  }
  return NewBitmap(width, height, dc->format, false);
}

// A device bitmap here is memory of our own, readable where it lies.
HBITMAP CreateScreenBitmap(HDC screen, int width, int height) {
  return CreateCompatibleBitmap(screen, width, height);
}

HBITMAP CreateDIBSection(HDC, const BITMAPINFO* info, UINT, void** bits, void*, DWORD) {
  const BITMAPINFOHEADER& header = info->bmiHeader;
  PixelFormat format;
  const size_t colours = header.biClrUsed != 0 ? header.biClrUsed : 256;
  if (header.biCompression != BI_RGB || header.biHeight <= 0 ||
      !DibFormat(header.biBitCount, info->bmiColors, colours, &format)) {
    SetLastErrorText("The parameter is incorrect");
    return nullptr;
  }
  HBITMAP bitmap = NewBitmap(header.biWidth, header.biHeight, std::move(format), true);
  if (bitmap != nullptr && bits != nullptr) *bits = bitmap->bits;
  return bitmap;
}

bool DeleteObject(HBITMAP bitmap) {
  delete bitmap;
  return bitmap != nullptr;
}

int GetObject(HBITMAP bitmap, BITMAP* out) {
  if (bitmap == nullptr) return 0;
  out->bmWidth = bitmap->width;
  out->bmHeight = bitmap->height;
  out->bmWidthBytes = bitmap->stride;
  out->bmPlanes = 1;
  out->bmBitsPixel = bitmap->format.bitsPerPixel;
  out->bmBits = bitmap->deviceIndependent ? bitmap->bits : nullptr;
  return sizeof(BITMAP);
}

bool PatBlt(HDC dc, int x, int y, int width, int height, DWORD rop) {
  if (dc == nullptr || dc->selected == nullptr || rop != WHITENESS) return false;
  HBITMAP target = dc->selected;
  int sx = x, sy = y;
  if (!ClipCopy(x, y, width, height, sx, sy, target->width, target->height, target->width,
                target->height)) {
    return true;
  }
  if (target->bits == nullptr && width == target->width && height == target->height) {
    target->white = true;  // written out only if anything reads it
    target->onScreen.reset();
    return true;
  }
  return Reported([&] { FillWhite(target->AsSurface(), x, y, width, height); });
}

bool BitBlt(HDC dst, int x, int y, int width, int height, HDC src, int sx, int sy, DWORD rop) {
  if (dst == nullptr || src == nullptr || dst->selected == nullptr || rop != SRCCOPY) {
    SetLastErrorText("The parameter is incorrect");
    return false;
  }
  HBITMAP target = dst->selected;
  try {
    if (src->screen) {
      // The screen's own clipping happens in the display; only the target clips here.
      int cx = x, cy = y, cw = width, ch = height, csx = sx, csy = sy;
      if (!ClipCopy(cx, cy, cw, ch, csx, csy, INT32_MAX / 2, INT32_MAX / 2, target->width,
                    target->height)) {
        return true;
      }
      return GrabIntoBitmap(target, cx, cy, cw, ch, csx, csy);
    }
    HBITMAP source = src->selected;
    if (source == nullptr) {
      SetLastErrorText("The parameter is incorrect");
      return false;
    }
    if (ClipCopy(x, y, width, height, sx, sy, source->width, source->height, target->width,
                 target->height)) {
      ConvertPixels(source->AsSurface(), sx, sy, target->AsSurface(), x, y, width, height);
    }
    return true;
  } catch (const std::bad_alloc&) {
    SetLastErrorText(kNotEnoughMemoryText);
    return false;
  }
}

int GetDIBits(HDC, HBITMAP bitmap, UINT start, UINT lines, void* bits, BITMAPINFO* info, UINT) {
  if (bitmap == nullptr || info == nullptr) return 0;
  BITMAPINFOHEADER& header = info->bmiHeader;
  const int bpp = header.biBitCount;
  PixelFormat format;
  if (bpp <= 8) {
    // The colour table is the bitmap's own palette where the depths agree,
    // black and white for one bit.
    if (bitmap->format.Indexed() && bitmap->format.bitsPerPixel == bpp) {
      format = bitmap->format;
    } else if (bpp == 1) {
      const RGBQUAD blackWhite[2] = {{0, 0, 0, 0}, {255, 255, 255, 0}};
      DibFormat(1, blackWhite, 2, &format);
    } else {
      SetLastErrorText("The parameter is incorrect");
      return 0;
    }
    std::copy(format.palette.begin(), format.palette.end(), info->bmiColors);
  } else if (!DibFormat(bpp, nullptr, 0, &format)) {
    return 0;
  }
  const int width = bitmap->width, height = bitmap->height;
  header.biSizeImage = static_cast<uint32_t>(RowStride(width, bpp)) * height;
  if (bits == nullptr) return 1;
  if (start >= static_cast<UINT>(height)) return 0;
  const int rows = static_cast<int>(std::min<UINT>(lines, height - start));
  const Surface to{static_cast<uint8_t*>(bits),
                   RowStride(width, bpp),
                   width,
                   rows,
                   header.biHeight > 0,
                   &format};
  // Rows are counted from the bottom: the block ends `start` rows above it.
  // They are taken from the bottom up, as such blocks are read, a band of
  // the screen at a time where the pixels are still the screen's.
  const int top = height - static_cast<int>(start) - rows;
  const bool converted = Reported([&] {
    for (int end = top + rows; end > top;) {
      int first = top;
      if (bitmap->onScreen) {
        const int band = bitmap->onScreen->bandRows;
        // Where the band of the row above `end` starts.
        first = std::max(top, (end - 1) / band * band);
      }
      const Surface from = bitmap->Rows(first, end - first);
      ConvertPixels(from, 0, 0, to, 0, first - top, width, from.height);
      end = first;
    }
  });
  return converted ? rows : 0;
}

bool BitmapRows(HBITMAP bitmap, int first, int count, Surface* out) {
  if (bitmap == nullptr || first < 0 || count <= 0 || first + count > bitmap->height) return false;
  return Reported([&] { *out = bitmap->Rows(first, count); });
}

bool BitmapPixels(HBITMAP bitmap, Surface* out) {
  if (bitmap == nullptr) return false;
  try {
    *out = bitmap->AsSurface();
  } catch (const std::bad_alloc&) {
    SetLastErrorText(kNotEnoughMemoryText);
    return false;
  }
  return true;
}

}  // namespace platform
