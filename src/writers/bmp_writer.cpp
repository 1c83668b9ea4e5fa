#include "writers/bmp_writer.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/errors.h"
#include "platform/file_stream.h"
#include "platform/owned_dc.h"

using namespace platform;

namespace {

constexpr uint32_t kFileHeaderSize = 14;
constexpr uint32_t kInfoHeaderSize = 40;

void Put16(uint8_t* at, uint16_t v) {
  at[0] = static_cast<uint8_t>(v);
  at[1] = static_cast<uint8_t>(v >> 8);
}

void Put32(uint8_t* at, uint32_t v) {
  for (int i = 0; i < 4; ++i) at[i] = static_cast<uint8_t>(v >> (8 * i));
}

struct FileHeader {
  uint8_t bytes[kFileHeaderSize] = {};
  FileHeader(uint32_t fileSize, uint32_t pixelOffset) {
    bytes[0] = 'B';  // bfType
    bytes[1] = 'M';
    Put32(bytes + 2, fileSize);      // bfSize
    Put16(bytes + 6, 0);             // bfReserved1
    Put16(bytes + 8, 0);             // bfReserved2
    Put32(bytes + 10, pixelOffset);  // bfOffBits
  }
};

struct InfoHeader {
  uint8_t bytes[kInfoHeaderSize] = {};
  explicit InfoHeader(const BITMAPINFOHEADER& h) {
    Put32(bytes + 0, h.biSize);
    Put32(bytes + 4, static_cast<uint32_t>(h.biWidth));
    Put32(bytes + 8, static_cast<uint32_t>(h.biHeight));
    Put16(bytes + 12, h.biPlanes);
    Put16(bytes + 14, h.biBitCount);
    Put32(bytes + 16, h.biCompression);
    Put32(bytes + 20, h.biSizeImage);
    Put32(bytes + 24, static_cast<uint32_t>(h.biXPelsPerMeter));
    Put32(bytes + 28, static_cast<uint32_t>(h.biYPelsPerMeter));
    Put32(bytes + 32, h.biClrUsed);
    Put32(bytes + 36, h.biClrImportant);
  }
};

struct BitmapDeleter {
  void operator()(GdiBitmap* bitmap) const { DeleteObject(bitmap); }
};
using OwnedBitmap = std::unique_ptr<GdiBitmap, BitmapDeleter>;

// The device-independent copy of an indexed device bitmap at its own depth,
// with the header and colour table to write before it.
struct DibCopy {
  BITMAPINFO info{};
  OwnedBitmap bitmap;
  const uint8_t* bits = nullptr;
  uint32_t colours = 0;
};

DibCopy MakeDeviceIndependentCopy(HBITMAP device) {
  BITMAP source;
  GetObject(device, &source);
  DibCopy copy;
  BITMAPINFOHEADER& header = copy.info.bmiHeader;
  header.biSize = kInfoHeaderSize;
  header.biWidth = source.bmWidth;
  header.biHeight = source.bmHeight;
  header.biPlanes = 1;
  header.biBitCount = static_cast<uint16_t>(source.bmPlanes * source.bmBitsPixel);

  const OwnedDc screen = OwnedDc::OfScreen();
  if (!screen) throw EOutOfResources(LastErrorText());
  const int bpp = header.biBitCount;
  copy.colours = 1u << bpp;
  if (bpp == 1) {
    copy.info.bmiColors[0] = RGBQUAD{0, 0, 0, 0};
    copy.info.bmiColors[1] = RGBQUAD{255, 255, 255, 0};
  } else {
    GetDIBits(screen.get(), device, 0, 0, nullptr, &copy.info, DIB_RGB_COLORS);
  }
  void* bits = nullptr;
  copy.bitmap.reset(CreateDIBSection(screen.get(), &copy.info, DIB_RGB_COLORS, &bits, nullptr, 0));
  if (!copy.bitmap) throw EOutOfResources(LastErrorText());
  copy.bits = static_cast<const uint8_t*>(bits);

  // White first, then the device bitmap copied on through the colour table.
  const OwnedDc from(CreateCompatibleDC(screen.get()));
  const OwnedDc to(CreateCompatibleDC(screen.get()));
  if (!from || !to) throw EOutOfResources(LastErrorText());
  SelectObject(from.get(), device);
  SelectObject(to.get(), copy.bitmap.get());
  PatBlt(to.get(), 0, 0, source.bmWidth, source.bmHeight, WHITENESS);
  BitBlt(to.get(), 0, 0, source.bmWidth, source.bmHeight, from.get(), 0, 0, SRCCOPY);
  return copy;
}

// The pixel rows, bottom row first, made by GetDIBits a few hundred
// kilobytes at a time and written as they are made: a piece is still in the
// cache when it is written, and no second whole image is ever made.
void WriteRowsInPieces(TFileStream& stream, HBITMAP bitmap, BITMAPINFO info, uint32_t stride) {
  constexpr uint32_t kPieceBytes = 256 * 1024;
  const int height = info.bmiHeader.biHeight;
  const int rowsPerPiece = std::clamp(static_cast<int>(kPieceBytes / stride), 1, height);
  // Zeroed once: conversions never write the padding after a row's pixels.
  std::vector<uint8_t> piece(static_cast<size_t>(stride) * rowsPerPiece, 0);
  const OwnedDc screen = OwnedDc::OfScreen();
  if (!screen) throw EOutOfResources(LastErrorText());
  for (int start = 0; start < height; start += rowsPerPiece) {
    const int rows = std::min(rowsPerPiece, height - start);
    if (GetDIBits(screen.get(), bitmap, static_cast<UINT>(start), static_cast<UINT>(rows),
                  piece.data(), &info, DIB_RGB_COLORS) != rows) {
      throw EOutOfResources(LastErrorText());
    }
    stream.WriteBuffer(piece.data(), static_cast<size_t>(stride) * rows);
  }
}

}  // namespace

void WriteBmpFile(TBitmap* image, const std::string& fileName) {
  TFileStream stream(fileName);
  if (image == nullptr || image->Empty()) {
    stream.Finish();  // an empty image is an empty file
    return;
  }

  // Above 8 bits the rows come straight from the bitmap, converted to the
  // file's depth (24 for a pf24bit image, else the bitmap's own) piece by
  // piece; indexed bitmaps go through their copy with its colour table.
  BITMAP bitmap;
  GetObject(image->Handle(), &bitmap);
  const int bpp =
      image->PixelFormat() == TPixelFormat::pf24bit ? 24 : bitmap.bmPlanes * bitmap.bmBitsPixel;
  DibCopy copy;
  if (bpp > 8) {
    BITMAPINFOHEADER& h = copy.info.bmiHeader;
    h.biSize = kInfoHeaderSize;
    h.biWidth = bitmap.bmWidth;
    h.biHeight = bitmap.bmHeight;
    h.biPlanes = 1;
    h.biBitCount = static_cast<uint16_t>(bpp);
  } else {
    copy = MakeDeviceIndependentCopy(image->Handle());
  }

  BITMAPINFOHEADER header = copy.info.bmiHeader;
  const uint32_t stride = static_cast<uint32_t>(RowStride(header.biWidth, header.biBitCount));
  const uint32_t pixelBytes = stride * static_cast<uint32_t>(header.biHeight);
  const uint32_t colourBytes = 4 * copy.colours;
  header.biSizeImage = pixelBytes;
  header.biClrUsed = copy.colours;

  const FileHeader fileHeader(kFileHeaderSize + kInfoHeaderSize + colourBytes + pixelBytes,
                              kFileHeaderSize + kInfoHeaderSize + colourBytes);
  const InfoHeader infoHeader(header);
  stream.WriteBuffer(fileHeader.bytes, sizeof fileHeader.bytes);
  stream.WriteBuffer(infoHeader.bytes, sizeof infoHeader.bytes);
  if (colourBytes != 0) stream.WriteBuffer(copy.info.bmiColors, colourBytes);
  if (bpp > 8) {
    WriteRowsInPieces(stream, image->Handle(), copy.info, stride);
  } else {
    stream.WriteBuffer(copy.bits, pixelBytes);
  }
  stream.Finish();
}
