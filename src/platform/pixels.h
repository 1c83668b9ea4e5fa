// Pixel formats and the one conversion routine every copy between formats
// goes through: the display's own format, and the device-independent forms of
// 24 bits (blue, green, red), 16 bits (5-5-5), and 8, 4 or 1 bit with a
// colour table.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace platform {

struct RGBQUAD {
  uint8_t rgbBlue = 0;
  uint8_t rgbGreen = 0;
  uint8_t rgbRed = 0;
  uint8_t rgbReserved = 0;
};

// How one pixel is stored. Above 8 bits per pixel a pixel is a little-endian
// value whose colours sit under the three masks; at 8 bits or fewer it is an
// index into the palette, and several pixels share a byte, the leftmost in the
// most significant bits.
struct PixelFormat {
  int bitsPerPixel = 32;
  uint32_t redMask = 0xFF0000;
  uint32_t greenMask = 0x00FF00;
  uint32_t blueMask = 0x0000FF;
  std::vector<RGBQUAD> palette;

  bool Indexed() const { return bitsPerPixel <= 8; }
  bool operator==(const PixelFormat& other) const;
};

PixelFormat Bgr24Format();
PixelFormat Rgb555Format();

// Bytes of one row, padded to a multiple of 4.
int RowStride(int width, int bitsPerPixel);

// A block of rows in some format. Row 0 is the top row unless bottomUp.
struct Surface {
  uint8_t* data = nullptr;
  int stride = 0;
  int width = 0;
  int height = 0;
  bool bottomUp = false;
  const PixelFormat* format = nullptr;

  uint8_t* Row(int y) const {
    return data + static_cast<ptrdiff_t>(bottomUp ? height - 1 - y : y) * stride;
  }
};

// The rows [first, first + count) of a surface (row 0 its top row), as a
// surface of their own over the same memory.
Surface RowsOf(const Surface& whole, int first, int count);

// Copies the rectangle (sx, sy, w, h) of `src` to (dx, dy) of `dst`, turning
// every pixel into the nearest colour `dst` can hold. The rectangle must lie
// within both surfaces.
void ConvertPixels(const Surface& src, int sx, int sy, const Surface& dst, int dx, int dy, int w,
                   int h);

// Fills a rectangle with the format's white.
void FillWhite(const Surface& dst, int x, int y, int w, int h);

// Reads and writes single pixels as stored values (palette index or packed value).
uint32_t ReadPixel(const uint8_t* row, int x, int bitsPerPixel);
void WritePixel(uint8_t* row, int x, int bitsPerPixel, uint32_t value);

// The colour of a stored value, and the stored value nearest to a colour.
RGBQUAD ColourOf(const PixelFormat& format, uint32_t value);
uint32_t ValueOf(const PixelFormat& format, RGBQUAD colour);

}  // namespace platform
