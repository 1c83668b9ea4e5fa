// The graphics calls on Windows: each one is the system's own GDI call. The
// platform's handle and structure types are the system's, seen through
// types of our own so that the program's files never include windows.h.
#include "platform/gdi.h"

#include <cstring>
#include <map>
#include <mutex>

#include "platform/errors.h"
#include "platform/owned_dc.h"
#include "platform/windows/win32.h"

// windows.h names GetObjectW so; the platform's call of that name is ours.
#undef GetObject

namespace platform {

static_assert(sizeof(BITMAPINFOHEADER) == sizeof(::BITMAPINFOHEADER), "BITMAPINFOHEADER layout");
static_assert(sizeof(RGBQUAD) == sizeof(::RGBQUAD), "RGBQUAD layout");
// The platform's constants (SRCCOPY, BITSPIXEL, ...) have the system's values,
// so they are handed on unchanged.

namespace {

::HDC Native(HDC dc) { return reinterpret_cast<::HDC>(dc); }
HDC Ours(::HDC dc) { return reinterpret_cast<HDC>(dc); }
::HBITMAP Native(HBITMAP bitmap) { return reinterpret_cast<::HBITMAP>(bitmap); }
HBITMAP Ours(::HBITMAP bitmap) { return reinterpret_cast<HBITMAP>(bitmap); }
::BITMAPINFO* Native(BITMAPINFO* info) { return reinterpret_cast<::BITMAPINFO*>(info); }
const ::BITMAPINFO* Native(const BITMAPINFO* info) {
  return reinterpret_cast<const ::BITMAPINFO*>(info);
}

// Null or false from a call leaves the system's reason for the caller's exception.
template <class Result>
Result Checked(Result result) {
  if (!result) SetLastErrorText(LastSystemErrorText());
  return result;
}

// The formats BitmapPixels hands out, kept while their bitmap lives (a
// Surface points at its format). Worked out anew on every call, so a handle
// the system gives again to another bitmap never finds an old format.
std::mutex formatsLock;
std::map<::HBITMAP, PixelFormat> formats;

// The pixel format of a device-independent section, from the system's own
// description of it (and, at 8 bits or fewer, its colour table).
PixelFormat FormatOf(::HBITMAP bitmap, const DIBSECTION& section) {
  PixelFormat format;
  const int bits = section.dsBm.bmBitsPixel;
  format.bitsPerPixel = bits;
  if (bits <= 8) {
    format.redMask = format.greenMask = format.blueMask = 0;
    BITMAPINFO info{};
    std::memcpy(static_cast<void*>(&info.bmiHeader), &section.dsBmih, sizeof info.bmiHeader);
    const OwnedDc screen = OwnedDc::OfScreen();
    ::GetDIBits(Native(screen.get()), bitmap, 0, 0, nullptr, reinterpret_cast<::BITMAPINFO*>(&info),
                DIB_RGB_COLORS);
    format.palette.assign(info.bmiColors, info.bmiColors + (1u << bits));
  } else if (bits == 24) {
    format = Bgr24Format();
  } else if (section.dsBmih.biCompression == BI_BITFIELDS) {
    format.redMask = section.dsBitfields[0];
    format.greenMask = section.dsBitfields[1];
    format.blueMask = section.dsBitfields[2];
  } else if (bits == 16) {
    format = Rgb555Format();
  }
  return format;
}

// The bitmap each memory context was made with (see SelectObject).
std::mutex originalsLock;
std::map<::HDC, ::HBITMAP> originals;

}  // namespace

int GetSystemMetrics(int index) { return ::GetSystemMetrics(index); }

HDC CreateDCA(const char* driver, const char* device, const char* output, const void* initData) {
  return Ours(Checked(::CreateDCA(driver, device, output, static_cast<const DEVMODEA*>(initData))));
}

HDC GetDC(void* window) { return Ours(Checked(::GetDC(static_cast<HWND>(window)))); }
int ReleaseDC(void* window, HDC dc) { return ::ReleaseDC(static_cast<HWND>(window), Native(dc)); }
bool DeleteDC(HDC dc) {
  if (dc == nullptr) return false;
  {
    std::lock_guard<std::mutex> hold(originalsLock);
    originals.erase(Native(dc));
  }
  return ::DeleteDC(Native(dc));
}
HDC CreateCompatibleDC(HDC reference) {
  return Ours(Checked(::CreateCompatibleDC(Native(reference))));
}
// A memory context comes with a bitmap of its own (1x1), given back by the
// first selection into it: selecting null puts that one back, which takes
// ours out (a bitmap can be selected into one context at a time).
HBITMAP SelectObject(HDC dc, HBITMAP bitmap) {
  std::lock_guard<std::mutex> hold(originalsLock);
  const auto original = originals.find(Native(dc));
  if (bitmap == nullptr) {
    if (original == originals.end()) return nullptr;
    return Ours(static_cast<::HBITMAP>(::SelectObject(Native(dc), original->second)));
  }
  const auto before = static_cast<::HBITMAP>(::SelectObject(Native(dc), Native(bitmap)));
  if (before != nullptr && original == originals.end()) originals[Native(dc)] = before;
  return Ours(before);
}

int GetDeviceCaps(HDC dc, int index) { return ::GetDeviceCaps(Native(dc), index); }

HBITMAP CreateCompatibleBitmap(HDC dc, int width, int height) {
  return Ours(Checked(::CreateCompatibleBitmap(Native(dc), width, height)));
}

// A device-independent bitmap in the screen's own format: 32-bit screens
// give BGRX rows, 24-bit BGR, 16-bit 5-6-5, and palette screens their
// palette's indices with the system palette as colour table. A copy of the
// screen into it is exact, and its rows can be read where they lie.
HBITMAP CreateScreenBitmap(HDC screen, int width, int height) {
  const int bits = ::GetDeviceCaps(Native(screen), BITSPIXEL) *
                   ::GetDeviceCaps(Native(screen), PLANES);
  BITMAPINFO info{};
  BITMAPINFOHEADER& header = info.bmiHeader;
  header.biSize = sizeof(::BITMAPINFOHEADER);
  header.biWidth = width;
  header.biHeight = height;
  header.biPlanes = 1;
  if (bits > 24) {
    header.biBitCount = 32;
  } else if (bits > 16) {
    header.biBitCount = 24;
  } else if (bits > 8) {
    header.biBitCount = 16;
    header.biCompression = BI_BITFIELDS;
    auto* masks = reinterpret_cast<uint32_t*>(info.bmiColors);
    masks[0] = 0xF800;
    masks[1] = 0x07E0;
    masks[2] = 0x001F;
  } else {
    header.biBitCount = static_cast<uint16_t>(bits <= 1 ? 1 : bits <= 4 ? 4 : 8);
    const UINT colours = 1u << header.biBitCount;
    PALETTEENTRY entries[256] = {};
    const UINT got = ::GetSystemPaletteEntries(Native(screen), 0, colours, entries);
    for (UINT i = 0; i < colours; ++i) {
      // Without a system palette: a grey ramp, never an undefined table.
      const uint8_t grey = static_cast<uint8_t>(i * 255 / (colours - 1));
      info.bmiColors[i] = got == colours ? RGBQUAD{entries[i].peBlue, entries[i].peGreen,
                                                   entries[i].peRed, 0}
                                         : RGBQUAD{grey, grey, grey, 0};
    }
    header.biClrUsed = colours;
  }
  void* pixels = nullptr;
  return Ours(Checked(
      ::CreateDIBSection(Native(screen), Native(&info), DIB_RGB_COLORS, &pixels, nullptr, 0)));
}

HBITMAP CreateDIBSection(HDC dc, const BITMAPINFO* info, UINT usage, void** bits, void* section,
                         DWORD offset) {
  return Ours(Checked(::CreateDIBSection(Native(dc), Native(info), usage, bits,
                                         static_cast<HANDLE>(section), offset)));
}

bool DeleteObject(HBITMAP bitmap) {
  if (bitmap == nullptr) return false;
  {
    std::lock_guard<std::mutex> hold(formatsLock);
    formats.erase(Native(bitmap));
  }
  return ::DeleteObject(Native(bitmap));
}

int GetObject(HBITMAP bitmap, BITMAP* out) {
  ::BITMAP native{};
  if (bitmap == nullptr || ::GetObjectW(Native(bitmap), sizeof native, &native) == 0) return 0;
  out->bmWidth = native.bmWidth;
  out->bmHeight = native.bmHeight;
  out->bmWidthBytes = native.bmWidthBytes;
  out->bmPlanes = native.bmPlanes;
  out->bmBitsPixel = native.bmBitsPixel;
  out->bmBits = native.bmBits;
  return sizeof *out;
}

bool PatBlt(HDC dc, int x, int y, int width, int height, DWORD rop) {
  return Checked(::PatBlt(Native(dc), x, y, width, height, rop));
}

bool BitBlt(HDC dst, int x, int y, int width, int height, HDC src, int sx, int sy, DWORD rop) {
  return Checked(::BitBlt(Native(dst), x, y, width, height, Native(src), sx, sy, rop));
}

int GetDIBits(HDC dc, HBITMAP bitmap, UINT start, UINT lines, void* bits, BITMAPINFO* info,
              UINT usage) {
  return Checked(::GetDIBits(Native(dc), Native(bitmap), start, lines, bits, Native(info), usage));
}

bool BitmapPixels(HBITMAP bitmap, Surface* out) {
  DIBSECTION section{};
  if (bitmap == nullptr ||
      ::GetObjectW(Native(bitmap), sizeof section, &section) != sizeof section ||
      section.dsBm.bmBits == nullptr) {
    return false;
  }
  PixelFormat format = FormatOf(Native(bitmap), section);
  std::lock_guard<std::mutex> hold(formatsLock);
  const PixelFormat& kept = formats[Native(bitmap)] = std::move(format);
  *out = Surface{static_cast<uint8_t*>(section.dsBm.bmBits), section.dsBm.bmWidthBytes,
                 section.dsBm.bmWidth, section.dsBm.bmHeight, section.dsBmih.biHeight > 0, &kept};
  return true;
}

bool BitmapRows(HBITMAP bitmap, int first, int count, Surface* out) {
  Surface whole;
  if (!BitmapPixels(bitmap, &whole) || first < 0 || count <= 0 || first + count > whole.height) {
    return false;
  }
  *out = RowsOf(whole, first, count);
  return true;
}

}  // namespace platform
