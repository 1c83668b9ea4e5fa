// Device contexts and bitmaps over the selected display, in the manner of the
// desktop graphics calls the program is written against. Calls return null,
// 0 or false on failure and leave the system's text in LastErrorText(); on
// Linux a failure of the display itself (it cannot be opened, the X server
// went away, the desktop refused) raises the display's own exception instead.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/pixels.h"

namespace platform {

using UINT = unsigned int;
using DWORD = uint32_t;

constexpr DWORD SRCCOPY = 0x00CC0020;
constexpr DWORD WHITENESS = 0x00FF0062;
constexpr UINT DIB_RGB_COLORS = 0;
constexpr DWORD BI_RGB = 0;
constexpr int BITSPIXEL = 12;
constexpr int PLANES = 14;
constexpr int SM_CXSCREEN = 0;
constexpr int SM_CYSCREEN = 1;

struct BITMAPINFOHEADER {
  uint32_t biSize = 0;
  int32_t biWidth = 0;
  int32_t biHeight = 0;
  uint16_t biPlanes = 0;
  uint16_t biBitCount = 0;
  uint32_t biCompression = 0;
  uint32_t biSizeImage = 0;
  int32_t biXPelsPerMeter = 0;
  int32_t biYPelsPerMeter = 0;
  uint32_t biClrUsed = 0;
  uint32_t biClrImportant = 0;
};

struct BITMAPINFO {
  BITMAPINFOHEADER bmiHeader;
  RGBQUAD bmiColors[256];
};

// What GetObject tells of a bitmap.
struct BITMAP {
  int bmWidth = 0;
  int bmHeight = 0;
  int bmWidthBytes = 0;
  int bmPlanes = 0;
  int bmBitsPixel = 0;
  void* bmBits = nullptr;  // null for a device-dependent bitmap
};

struct GdiBitmap;
struct DeviceContext;
using HBITMAP = GdiBitmap*;
using HDC = DeviceContext*;

// Screen size, read anew on every call; 0 when the display cannot be reached.
int GetSystemMetrics(int index);

// A context for the whole screen. Close with DeleteDC.
HDC CreateDCA(const char* driver, const char* device, const char* output, const void* initData);
// The same, for the screen of a window (null: the whole screen). Release with ReleaseDC.
HDC GetDC(void* window);
int ReleaseDC(void* window, HDC dc);
bool DeleteDC(HDC dc);
// A memory context in the format of `reference`, with no bitmap selected.
HDC CreateCompatibleDC(HDC reference);
// Selects a bitmap into a memory context; gives the one selected before.
HBITMAP SelectObject(HDC dc, HBITMAP bitmap);
int GetDeviceCaps(HDC dc, int index);

// A device-dependent bitmap in the screen's own format, its contents undefined.
HBITMAP CreateCompatibleBitmap(HDC dc, int width, int height);
// A bitmap in the screen's own format whose pixels can be read where they
// lie (BitmapPixels), its contents undefined: what an image of the screen is made in.
HBITMAP CreateScreenBitmap(HDC screen, int width, int height);
// A device-independent bitmap whose pixel memory is given out in *bits.
HBITMAP CreateDIBSection(HDC dc, const BITMAPINFO* info, UINT usage, void** bits, void* section,
                         DWORD offset);
bool DeleteObject(HBITMAP bitmap);
int GetObject(HBITMAP bitmap, BITMAP* out);

bool PatBlt(HDC dc, int x, int y, int width, int height, DWORD rop);
bool BitBlt(HDC dst, int x, int y, int width, int height, HDC src, int sx, int sy, DWORD rop);
// Converts `lines` rows from `start` (counted from the bottom) of a bitmap to
// the form `info` asks for, into `bits`; with `bits` null, fills in only the
// colour table and the image size. Gives the number of rows converted.
int GetDIBits(HDC dc, HBITMAP bitmap, UINT start, UINT lines, void* bits, BITMAPINFO* info,
              UINT usage);

// Read access to any bitmap's pixels where they lie, for encoders that can
// take them as they are. False for a null handle.
bool BitmapPixels(HBITMAP bitmap, Surface* out);
// The same for the rows [first, first + count) of a bitmap, row 0 its top
// row. Fewer rows may come (*out says how many), valid until the next call
// for the bitmap: a copy of the screen for one shot is read from the screen
// a band at a time as it is asked for. False for a null handle or rows
// outside the bitmap.
bool BitmapRows(HBITMAP bitmap, int first, int count, Surface* out);

}  // namespace platform
