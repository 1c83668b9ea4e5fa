// The writers and the files on Windows, on the system's own GDI bitmaps of
// known pixels at 32, 24, 16 and 8 bits. Written BMPs are read back by the
// system's own reader (LoadImage), JPEGs compared with libjpeg's encoding
// of the same pixels and decoded by libjpeg's decoder.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

// The program's headers before windows.h, whose macros take some of their names.
#include "platform/errors.h"
#include "platform/file_stream.h"
#include "platform/graphics.h"
#include "reference_jpeg.h"
#include "writers/bmp_writer.h"
#include "writers/jpeg_writer.h"

// clang-format off
#include <windows.h>
#include <cstdio>
#include <jpeglib.h>
// clang-format on

namespace {

// Three single bytes in the order red, green, blue with nothing between them. EncodeDirectly and
// Decode rely on that layout, since they cast rows of Rgb to the packed bytes libjpeg works on.
struct Rgb {
  uint8_t r, g, b;
  bool operator==(const Rgb& o) const { return r == o.r && g == o.g && b == o.b; }
};

// A file that cannot be opened gives an empty vector, the same as an empty file, so a missing shot
// shows up in the tests as a wrong size or wrong bytes.
std::vector<uint8_t> ReadBytes(const std::wstring& path) {
  FILE* file = _wfopen(path.c_str(), L"rb");
  if (file == nullptr) return {};
  std::vector<uint8_t> bytes;
  uint8_t piece[65536];
  for (size_t got; (got = std::fread(piece, 1, sizeof piece, file)) > 0;)
    bytes.insert(bytes.end(), piece, piece + got);
  std::fclose(file);
  return bytes;
}

// Reads `size` bytes at `at` as a little-endian number, starting from the highest byte: 10 01
// (hex) gives 0x01 first and then 0x0110, which is 272. It does not check the range, so the caller
// must know that at + size lies within the file.
uint32_t Le(const std::vector<uint8_t>& b, size_t at, int size) {
  uint32_t v = 0;
  for (int i = size - 1; i >= 0; --i) v = v << 8 | b[at + i];
  return v;
}

// A fresh folder for drive C (KAPLO_DRIVE_C) under the temporary folder,
// removed with what is in it.
class DriveC {
 public:
  explicit DriveC(const std::wstring& name = L"kaplo-drive-c") {
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    // GetTempPathW ends its path with a backslash, so none is added here. The process id keeps
    // test programs that run at the same time out of each other's folders.
    path_ = std::wstring(temp) + name + L"-" + std::to_wstring(GetCurrentProcessId());
    CreateDirectoryW(path_.c_str(), nullptr);
    SetEnvironmentVariableW(L"KAPLO_DRIVE_C", path_.c_str());
  }
  // The files go first because RemoveDirectoryW removes only an empty folder. The variable is then
  // unset rather than put back to an earlier value, so two DriveC objects must not overlap in one
  // test.
  ~DriveC() {
    for (const std::wstring& name : Files()) DeleteFileW((path_ + L"\\" + name).c_str());
    RemoveDirectoryW(path_.c_str());
    SetEnvironmentVariableW(L"KAPLO_DRIVE_C", nullptr);
  }
  std::wstring File(const std::wstring& name) const { return path_ + L"\\" + name; }
  const std::wstring& Path() const { return path_; }
  // Names without their folder, plain files only; skipping directories also drops the "." and ".."
  // entries. A search that cannot start gives an empty list.
  std::vector<std::wstring> Files() const {
    std::vector<std::wstring> names;
    WIN32_FIND_DATAW found;
    const HANDLE search = FindFirstFileW((path_ + L"\\*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return names;
    do {
      if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) names.push_back(found.cFileName);
    } while (FindNextFileW(search, &found));
    FindClose(search);
    return names;
  }

 private:
  std::wstring path_;
};

// A bitmap of known pixels at one depth, as a device-independent section
// made by the system, and the colour every pixel should have.
struct Depth {
  int bits;
  const char* name;
};

constexpr int kWidth = 37;  // odd, so that rows have padding
constexpr int kHeight = 29;

// Red and blue wrap at 256: at x=36, y=28 red is 252 + 84 = 336, kept as 80. Green depends on the
// row alone, from 255 at the top to 31 at the bottom, so rows in the wrong order are noticed.
Rgb Pattern(int x, int y) {
  return Rgb{static_cast<uint8_t>(x * 7 + y * 3), static_cast<uint8_t>(255 - y * 8),
             static_cast<uint8_t>((x * y) & 0xFF)};
}

// Widens 5 bits to 8 by repeating the top three bits at the bottom, so that the ends of the range
// stay exact: 0 gives 0, 16 gives 132 and 31 gives 255. A plain shift would stop at 248.
uint8_t Expand5(uint32_t v) { return static_cast<uint8_t>(v << 3 | v >> 2); }

struct KnownBitmap {
  HBITMAP handle = nullptr;
  // What each pixel shows after it is stored at the bitmap's depth, which at 16 and 8 bits differs
  // from Pattern's colour.
  std::vector<Rgb> colours;  // top row first
};

KnownBitmap MakeKnownBitmap(int bits) {
  // BITMAPINFO itself has room for one colour only, so this lays a full table of 256 straight
  // after the header and is cast when passed on. The zeroed compression field means BI_RGB, which
  // at 16 bits makes the pixels 5-5-5.
  struct {
    BITMAPINFOHEADER header;
    RGBQUAD colours[256];
  } info{};
  info.header.biSize = sizeof(BITMAPINFOHEADER);
  info.header.biWidth = kWidth;
  info.header.biHeight = kHeight;  // bottom row first
  info.header.biPlanes = 1;
  info.header.biBitCount = static_cast<WORD>(bits);
  if (bits == 8) {
    for (int i = 0; i < 256; ++i) {
      // RGBQUAD runs blue, green, red: entry 2 is blue 2, green 253, red 10. Blue equals the
      // index, so no two entries are alike and a wrong index always shows as a wrong colour.
      info.colours[i] = RGBQUAD{static_cast<BYTE>(i), static_cast<BYTE>(255 - i),
                                static_cast<BYTE>(i * 5), 0};
    }
    info.header.biClrUsed = 256;
  }
  void* bits_ = nullptr;
  HDC screen = GetDC(nullptr);
  KnownBitmap known;
  // The system allocates the pixel memory and points bits_ at it. That memory belongs to the
  // bitmap and lives only as long as the handle.
  known.handle = CreateDIBSection(screen, reinterpret_cast<BITMAPINFO*>(&info), DIB_RGB_COLORS,
                                  &bits_, nullptr, 0);
  ReleaseDC(nullptr, screen);
  // Rows are rounded up to whole 4-byte units. At 24 bits, 37 pixels are 888 bits, (888 + 31) / 32
  // is 28 units, so a row takes 112 bytes, of which 111 hold pixels.
  const int stride = ((kWidth * bits + 31) / 32) * 4;
  auto* pixels = static_cast<uint8_t*>(bits_);
  for (int y = 0; y < kHeight; ++y) {
    // The positive height makes the section bottom-up, so picture row 0 is the last row in memory,
    // number 28.
    uint8_t* row = pixels + static_cast<size_t>(kHeight - 1 - y) * stride;
    for (int x = 0; x < kWidth; ++x) {
      const Rgb c = Pattern(x, y);
      Rgb shown = c;
      if (bits == 32 || bits == 24) {
        uint8_t* p = row + x * (bits / 8);
        p[0] = c.b;
        p[1] = c.g;
        p[2] = c.r;
        if (bits == 32) p[3] = 0;
      } else if (bits == 16) {
        // Five bits each, red highest and the top bit clear, stored low byte first. Pattern(1, 0)
        // is 7, 255, 0: red falls to 0, green to 31, so v is 0x03E0 and the pixel shows as 0, 255,
        // 0.
        const uint16_t v = static_cast<uint16_t>((c.r >> 3) << 10 | (c.g >> 3) << 5 | (c.b >> 3));
        row[2 * x] = static_cast<uint8_t>(v);
        row[2 * x + 1] = static_cast<uint8_t>(v >> 8);
        shown = Rgb{Expand5(c.r >> 3), Expand5(c.g >> 3), Expand5(c.b >> 3)};
      } else {
        // Wraps at 256 as well: the last pixel's 180 + 308 = 488 becomes 232. Each possible index
        // has an entry in the table.
        const uint8_t index = static_cast<uint8_t>(x * 5 + y * 11);
        row[x] = index;
        shown = Rgb{info.colours[index].rgbRed, info.colours[index].rgbGreen,
                    info.colours[index].rgbBlue};
      }
      // Added in picture order, top row first and left to right, whatever the order in memory, so
      // the list can be compared index by index with what the readers return.
      known.colours.push_back(shown);
    }
  }
  return known;
}

// The platform layer has an HBITMAP type of its own, hence the cast. The tests work through the
// returned TBitmap from here on and do not delete the handle themselves.
std::unique_ptr<platform::TBitmap> Adopt(HBITMAP handle) {
  auto bitmap = std::make_unique<platform::TBitmap>();
  bitmap->SetHandle(reinterpret_cast<platform::HBITMAP>(handle));
  return bitmap;
}

// The system's own BMP reader, then its pixels as 32-bit rows, top row first.
std::vector<Rgb> ReadBmpWithTheSystem(const std::wstring& path, int* width, int* height) {
  // LR_CREATEDIBSECTION keeps the bitmap in the file's own format; without it the system would
  // convert the pixels to suit the screen, and the comparison would depend on the display.
  const HBITMAP loaded = static_cast<HBITMAP>(
      LoadImageW(nullptr, path.c_str(), IMAGE_BITMAP, 0, 0, LR_LOADFROMFILE | LR_CREATEDIBSECTION));
  // Width and height are left untouched here, so callers set them to 0 first and a file the system
  // refuses fails their size check.
  if (loaded == nullptr) return {};
  BITMAP info{};
  GetObjectW(loaded, sizeof info, &info);
  *width = info.bmWidth;
  *height = info.bmHeight;
  BITMAPINFO request{};
  request.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  request.bmiHeader.biWidth = info.bmWidth;
  // A negative height asks GetDIBits for the top row first, the order of KnownBitmap's colours.
  request.bmiHeader.biHeight = -info.bmHeight;
  request.bmiHeader.biPlanes = 1;
  request.bmiHeader.biBitCount = 32;
  std::vector<uint8_t> bgrx(static_cast<size_t>(info.bmWidth) * info.bmHeight * 4);
  HDC screen = GetDC(nullptr);
  GetDIBits(screen, loaded, 0, static_cast<UINT>(info.bmHeight), bgrx.data(), &request,
            DIB_RGB_COLORS);
  ReleaseDC(nullptr, screen);
  DeleteObject(loaded);
  std::vector<Rgb> pixels;
  // Each pixel comes as blue, green, red and an unused byte, which is dropped.
  for (size_t i = 0; i < bgrx.size(); i += 4) pixels.push_back(Rgb{bgrx[i + 2], bgrx[i + 1], bgrx[i]});
  return pixels;
}

class WindowsWriters : public ::testing::TestWithParam<Depth> {};

TEST_P(WindowsWriters, TheBmpIsTheBitmapAtItsOwnDepth) {
  DriveC drive;
  const Depth depth = GetParam();
  KnownBitmap known = MakeKnownBitmap(depth.bits);
  ASSERT_NE(known.handle, nullptr);
  auto bitmap = Adopt(known.handle);
  WriteBmpFile(bitmap.get(), "c:\\shot.bmp");

  const std::vector<uint8_t> file = ReadBytes(drive.File(L"shot.bmp"));
  // Stops the test here if the headers are not all there, because Le reads at fixed offsets
  // without checking them.
  ASSERT_GE(file.size(), 54u);
  // Only the 8-bit file carries a colour table: 256 entries of 4 bytes, so its pixels start at 54
  // + 1024 = 1078. At the other depths they start at 54, right after the 14-byte and 40-byte
  // headers.
  const uint32_t colours = depth.bits <= 8 ? 1u << depth.bits : 0;
  const uint32_t stride = ((kWidth * depth.bits + 31) / 32) * 4;
  EXPECT_EQ(file[0], 'B');
  EXPECT_EQ(file[1], 'M');
  EXPECT_EQ(Le(file, 2, 4), file.size());
  EXPECT_EQ(Le(file, 10, 4), 54 + 4 * colours);
  EXPECT_EQ(Le(file, 14, 4), 40u);
  EXPECT_EQ(static_cast<int>(Le(file, 18, 4)), kWidth);
  EXPECT_EQ(static_cast<int>(Le(file, 22, 4)), kHeight);
  EXPECT_EQ(Le(file, 28, 2), static_cast<uint32_t>(depth.bits));
  EXPECT_EQ(Le(file, 30, 4), 0u);  // BI_RGB
  // Nothing may follow the pixels: 54 + 112 * 29 = 3302 bytes at 24 bits, 1078 + 40 * 29 = 2238 at
  // 8 bits.
  EXPECT_EQ(file.size(), 54 + 4 * colours + stride * kHeight);

  int width = 0, height = 0;
  const std::vector<Rgb> read = ReadBmpWithTheSystem(drive.File(L"shot.bmp"), &width, &height);
  ASSERT_EQ(width, kWidth);
  ASSERT_EQ(height, kHeight);
  size_t differing = 0;
  // Counted rather than checked one by one, so that a broken writer gives one failure instead of
  // up to 1073. The size checks above ensure that both lists are equally long.
  for (size_t i = 0; i < read.size(); ++i) differing += !(read[i] == known.colours[i]);
  EXPECT_EQ(differing, 0u) << depth.name;
}

// libjpeg's own encoding of the given pixels with the writer's settings
// (the library's defaults and the quality): what cjpeg makes of them.
std::vector<uint8_t> EncodeDirectly(const std::vector<Rgb>& pixels, int quality) {
  return testing_support::ReferenceJpeg(reinterpret_cast<const uint8_t*>(pixels.data()), kWidth,
                                        kHeight, kWidth * 3, JCS_RGB, 3, quality);
}

// Takes a complete JPEG: libjpeg's standard error handler ends the process on a fatal error
// instead of returning.
std::vector<Rgb> Decode(const std::vector<uint8_t>& jpeg, int* width, int* height) {
  jpeg_decompress_struct cinfo;
  jpeg_error_mgr errors;
  cinfo.err = jpeg_std_error(&errors);
  jpeg_create_decompress(&cinfo);
  jpeg_mem_src(&cinfo, jpeg.data(), static_cast<unsigned long>(jpeg.size()));
  jpeg_read_header(&cinfo, TRUE);
  // Must come between reading the header, which sets a default output colour space, and starting
  // the decompression, which uses it.
  cinfo.out_color_space = JCS_RGB;
  jpeg_start_decompress(&cinfo);
  *width = static_cast<int>(cinfo.output_width);
  *height = static_cast<int>(cinfo.output_height);
  std::vector<Rgb> pixels(static_cast<size_t>(*width) * *height);
  while (cinfo.output_scanline < cinfo.output_height) {
    // output_scanline moves on with each line read, so each row is decoded straight into its place
    // in the result.
    JSAMPROW row = reinterpret_cast<JSAMPROW>(pixels.data() + cinfo.output_scanline * *width);
    jpeg_read_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_decompress(&cinfo);
  jpeg_destroy_decompress(&cinfo);
  return pixels;
}

TEST_P(WindowsWriters, TheJpegIsLibjpegsEncodingOfThePixels) {
  DriveC drive;
  const Depth depth = GetParam();
  for (const int quality : {90, 50}) {
    KnownBitmap known = MakeKnownBitmap(depth.bits);
    auto bitmap = Adopt(known.handle);
    const std::string name = "c:\\shot" + std::to_string(quality) + ".jpeg";
    WriteJpegFile(bitmap.get(), name, std::to_string(quality));
    const std::vector<uint8_t> file =
        ReadBytes(drive.File(L"shot" + std::to_wstring(quality) + L".jpeg"));
    // The bytes must match exactly, from the colours as shown at this depth. The decoded picture
    // is checked for its size only, as JPEG does not keep pixels exactly.
    EXPECT_EQ(file, EncodeDirectly(known.colours, quality)) << depth.name << " q" << quality;
    int width = 0, height = 0;
    const std::vector<Rgb> decoded = Decode(file, &width, &height);
    EXPECT_EQ(width, kWidth);
    EXPECT_EQ(height, kHeight);
  }
}

// The last argument names the tests "32bit", "24bit" and so on: GoogleTest allows no spaces or
// hyphens there, so Depth's own name serves only in failure messages.
INSTANTIATE_TEST_SUITE_P(Depths, WindowsWriters,
                         ::testing::Values(Depth{32, "32-bit"}, Depth{24, "24-bit"},
                                           Depth{16, "16-bit 5-5-5"}, Depth{8, "8-bit palette"}),
                         [](const auto& info) { return std::to_string(info.param.bits) + "bit"; });

TEST(WindowsFiles, ATakenNameIsKeptAndTheShotTakesTheNextNumber) {
  DriveC drive;
  FILE* earlierFile = _wfopen(drive.File(L"20261216_101010.bmp").c_str(), L"wb");
  ASSERT_NE(earlierFile, nullptr);
  std::fputs("earlier", earlierFile);
  std::fclose(earlierFile);
  KnownBitmap known = MakeKnownBitmap(24);
  auto bitmap = Adopt(known.handle);
  // Written twice under the same taken name: the first shot must go to _2 and the second to _3, as
  // _2 is taken by then.
  WriteBmpFile(bitmap.get(), "c:\\20261216_101010.bmp");
  WriteBmpFile(bitmap.get(), "c:\\20261216_101010.bmp");
  const std::vector<uint8_t> earlier = ReadBytes(drive.File(L"20261216_101010.bmp"));
  EXPECT_EQ(std::string(earlier.begin(), earlier.end()), "earlier");
  // 112 is the padded length of a 24-bit row of 37 pixels.
  EXPECT_EQ(ReadBytes(drive.File(L"20261216_101010_2.bmp")).size(), 54u + 112 * kHeight);
  EXPECT_EQ(ReadBytes(drive.File(L"20261216_101010_3.bmp")).size(), 54u + 112 * kHeight);
  EXPECT_EQ(drive.Files().size(), 3u);
}

TEST(WindowsFiles, AMissingFolderIsReportedWithItsPathTheSystemsReasonAndWhatToDo) {
  DriveC drive;
  const std::wstring missing = drive.Path() + L"\\missing";
  // Points drive C at a folder that is never created, inside the one DriveC made and will remove.
  SetEnvironmentVariableW(L"KAPLO_DRIVE_C", missing.c_str());
  KnownBitmap known = MakeKnownBitmap(32);
  auto bitmap = Adopt(known.handle);
  for (const bool bmp : {true, false}) {
    try {
      if (bmp) {
        WriteBmpFile(bitmap.get(), "c:\\shot.bmp");
      } else {
        WriteJpegFile(bitmap.get(), "c:\\shot.jpeg", "90");
      }
      ADD_FAILURE() << "no error";
    } catch (const platform::EFCreateError& error) {
      const std::string name = bmp ? "c:\\shot.bmp" : "c:\\shot.jpeg";
      EXPECT_EQ(error.Message(), "Cannot create file " + name);
      const std::string path = platform::MapDosPath(name);
      // "\missing" is 8 characters long, so it must begin 8 before the last backslash, the one in
      // front of the file's name.
      EXPECT_EQ(path.find("\\missing\\shot."), path.rfind('\\') - 8);
      // Finding the text at position 0 means that the detail begins with the mapped path, while
      // the message above keeps the c: name as the caller gave it.
      EXPECT_EQ(error.Detail().rfind(path + ": ", 0), 0u) << error.Detail();
      EXPECT_GT(error.Detail().size(), path.size() + 4) << "the system's reason";
      // Under it, which folder is meant and what to do.
      const std::string advice = error.Detail().substr(error.Detail().find('\n') + 1);
      EXPECT_EQ(advice, "Kaplo writes into the folder for shots, " + platform::DriveCFolder() +
                            " (as KAPLO_DRIVE_C names it), which does not exist: create it, or "
                            "set the environment variable KAPLO_DRIVE_C to another folder (for "
                            "example %USERPROFILE%\\Pictures) and start Kaplo again.");
    }
  }
  SetEnvironmentVariableW(L"KAPLO_DRIVE_C", drive.Path().c_str());
  EXPECT_TRUE(drive.Files().empty());
}

TEST(WindowsFiles, AFolderNamedInAnyLanguageWorks) {
  // Cyrillic, Han characters and accented Latin letters in one name, with a space between the
  // words.
  DriveC drive(L"Kaplo \u0421\u043d\u0438\u043c\u043a\u0438 \u5199\u771f \u00e9t\u00e9");
  KnownBitmap known = MakeKnownBitmap(32);
  auto bitmap = Adopt(known.handle);
  WriteBmpFile(bitmap.get(), "c:\\shot.bmp");
  WriteJpegFile(bitmap.get(), "c:\\shot.jpeg", "75");
  const std::vector<std::wstring> files = drive.Files();
  ASSERT_EQ(files.size(), 2u);
  EXPECT_GT(ReadBytes(drive.File(L"shot.bmp")).size(), 54u);
  EXPECT_GT(ReadBytes(drive.File(L"shot.jpeg")).size(), 100u);
  // The JPEG was written last, so its path is the one reported. The bytes looked for below are the
  // two Han characters in UTF-8.
  EXPECT_EQ(platform::LastWrittenPath(), platform::MapDosPath("c:\\shot.jpeg"));
  EXPECT_NE(platform::LastWrittenPath().find("\xe5\x86\x99\xe7\x9c\x9f"), std::string::npos);
}

TEST(WindowsFiles, WithoutTheSettingDriveCIsTheRealDriveC) {
  // No DriveC here: the variable has to be absent. Only the mapping is asked for, so nothing is
  // written to the real drive, and a drive other than C maps to an empty path.
  SetEnvironmentVariableW(L"KAPLO_DRIVE_C", nullptr);
  EXPECT_EQ(platform::MapDosPath("c:\\20261216_101010.bmp"), "C:\\20261216_101010.bmp");
  EXPECT_EQ(platform::MapDosPath("d:\\x.bmp"), "");
}

}  // namespace
