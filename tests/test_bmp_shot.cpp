// BMP shots of an in-memory screen at every depth: header fields, colour
// tables, row order, padding, and the pixels as an independent reader sees them.
#include <gtest/gtest.h>

#include <memory>
#include <random>

#include "platform/datetime.h"
#include "platform/linux/capture/display_virtual.h"
#include "platform/linux/capture/display_x11.h"
#include "platform/errors.h"
#include "platform/file_stream.h"
#include "screenshot.h"
#include "support.h"

using namespace platform;
using namespace testing_support;

namespace {

// The settings are shared by the whole program, so each test sets them before its first shot.
// Names then come out as eight date digits, an underscore and six time digits, and the length and
// suffix checks below count on that.
void UseShotNames() {
  FormatSettings().ShortDateFormat = "yyyymmdd";
  FormatSettings().LongTimeFormat = "hhmmss";
}

PixelFormat Masks(int bpp, uint32_t r, uint32_t g, uint32_t b) {
  return PixelFormat{bpp, r, g, b, {}};
}

// Green falls by one with each entry, so no two entries are equal even where the other channels
// wrap in their bytes: entry 7 is blue 259 - 256 = 3, green 248, red 38.
PixelFormat Palette(int bpp) {
  PixelFormat f;
  f.bitsPerPixel = bpp;
  const int n = 1 << bpp;
  for (int i = 0; i < n; ++i) {
    // Distinct colours, none of them the nearest match of another.
    f.palette.push_back(RGBQUAD{static_cast<uint8_t>(i * 37), static_cast<uint8_t>(255 - i),
                                static_cast<uint8_t>(i * 5 + 3), 0});
  }
  // Two-colour screens use plain black and white instead of the computed entries.
  if (bpp == 1) f.palette = {RGBQUAD{0, 0, 0, 0}, RGBQUAD{255, 255, 255, 0}};
  return f;
}

// A screen format with what the file must make of it. fileBits can differ from the format's own
// depth: a 32-bit screen gives a 24-bit file.
struct Depth {
  const char* name;
  PixelFormat format;
  int fileBits;
  uint32_t colours;  // colour-table entries in the file
};

// Tests pick a row by its index, so the range in INSTANTIATE_TEST_SUITE_P has to grow with this
// list. Both 16-bit layouts expect a file with five bits per channel.
std::vector<Depth> Depths() {
  return {
      {"32", Masks(32, 0xFF0000, 0xFF00, 0xFF), 24, 0},
      {"24", Masks(24, 0xFF0000, 0xFF00, 0xFF), 24, 0},
      {"16_565", Masks(16, 0xF800, 0x07E0, 0x001F), 16, 0},
      {"15_555", Masks(16, 0x7C00, 0x03E0, 0x001F), 16, 0},
      {"8", Palette(8), 8, 256},
      {"4", Palette(4), 4, 16},
      {"1", Palette(1), 1, 2},
  };
}

// A stored value for every pixel of the screen, and the colour the file must
// hold for it, worked out here from the channel widths alone.
struct Painted {
  // Both lists run row by row from the top left, so pixel (x, y) is at y * w + x.
  std::vector<uint32_t> values;
  std::vector<Rgb> fileColours;  // at the file's own precision
};

// Fills the screen with random pixels and notes what the file should hold for each. The generator
// starts from `seed`, so a failing case paints the same picture again on the next run.
Painted Paint(VirtualDisplay& screen, const Depth& depth, int w, int h, unsigned seed) {
  std::mt19937 random(seed);
  Painted painted;
  const PixelFormat& f = depth.format;
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      uint32_t value;
      Rgb colour{};
      if (f.Indexed()) {
        value = random() % f.palette.size();
        colour = Rgb{f.palette[value].rgbRed, f.palette[value].rgbGreen, f.palette[value].rgbBlue};
      } else if (f.bitsPerPixel >= 24) {
        colour = Rgb{static_cast<uint8_t>(random()), static_cast<uint8_t>(random()),
                     static_cast<uint8_t>(random())};
        value = (colour.r << 16) | (colour.g << 8) | colour.b;
        // Noise in the top byte shows up a shot that lets it leak into the colours.
        if (f.bitsPerPixel == 32) value |= (random() & 0xFFu) << 24;  // unused byte
      } else {
        const bool green6 = f.greenMask == 0x07E0;
        const uint32_t r = random() % 32, g = random() % (green6 ? 64 : 32), b = random() % 32;
        value = green6 ? (r << 11) | (g << 5) | b : (r << 10) | (g << 5) | b;
        // The file has only five bits for green, so a six-bit value loses its lowest bit: 45
        // becomes 22. Red and blue pass unchanged.
        colour = Rgb{static_cast<uint8_t>(r), static_cast<uint8_t>(green6 ? g >> 1 : g),
                     static_cast<uint8_t>(b)};
      }
      screen.SetPixel(x, y, value);
      painted.values.push_back(value);
      painted.fileColours.push_back(colour);
    }
  }
  return painted;
}

// The colour of pixel (x, y) as the file stores it, read by hand from the bytes.
Rgb FilePixel(const std::vector<uint8_t>& file, int w, int h, int x, int y) {
  const int bits = static_cast<int>(Le16(file, 28));
  const uint32_t offBits = Le32(file, 10);
  // Rows are padded to whole 32-bit words: 5 pixels of 24 bits are 120 bits, (120 + 31) / 32 = 4
  // words, so 16 bytes of which 15 are used.
  const int stride = ((w * bits + 31) / 32) * 4;
  const size_t row = offBits + static_cast<size_t>(h - 1 - y) * stride;  // bottom row first
  uint32_t index;
  switch (bits) {
    case 24:
      return Rgb{file[row + 3 * x + 2], file[row + 3 * x + 1], file[row + 3 * x]};
    case 16: {
      // Five bits per channel with red highest. The result stays in 0..31, the same scale Paint
      // notes, and is not widened to eight bits.
      const uint32_t word = Le16(file, row + 2 * x);
      return Rgb{static_cast<uint8_t>((word >> 10) & 31), static_cast<uint8_t>((word >> 5) & 31),
                 static_cast<uint8_t>(word & 31)};
    }
    case 8:
      index = file[row + x];
      break;
    case 4:
      // The left pixel of each pair is in the high half of the byte: x = 3 is the low half of byte
      // 1.
      index = (file[row + x / 2] >> (x % 2 ? 0 : 4)) & 15;
      break;
    default:
      // The leftmost pixel is the highest bit: x = 10 is in byte 1, shifted down by 7 - 2 = 5.
      index = (file[row + x / 8] >> (7 - x % 8)) & 1;
      break;
  }
  // The colour table follows the 14-byte file header and the 40-byte info header, with four bytes
  // an entry, blue first.
  const size_t entry = 54 + 4 * index;
  return Rgb{file[entry + 2], file[entry + 1], file[entry]};
}

// A function that returns a value cannot use ASSERT, so a wrong count is only recorded here, and
// an empty path tells the caller that there was no file.
std::string OnlyFile(const TempDriveC& drive) {
  const auto files = drive.Files();
  EXPECT_EQ(files.size(), 1u);
  return files.empty() ? "" : drive.File(files[0]);
}

// The parameters are an index into Depths() and the screen's width.
class BmpShot : public ::testing::TestWithParam<std::tuple<size_t, int>> {
 protected:
  void SetUp() override { UseShotNames(); }
  // The selected display outlives a test, so it is put back here, which also happens when an
  // ASSERT leaves the body early.
  void TearDown() override { SelectDisplay(nullptr); }
};

TEST_P(BmpShot, FileLayoutAndPixelsFollowTheDisplayDepth) {
  const Depth depth = Depths()[std::get<0>(GetParam())];
  const int w = std::get<1>(GetParam()), h = 3;
  auto screen = std::make_shared<VirtualDisplay>(w, h, depth.format);
  const Painted painted =
      Paint(*screen, depth, w, h, static_cast<unsigned>(w * 31 + depth.fileBits));
  SelectDisplay(screen);
  TempDriveC drive;

  TakeScreenShot(true, "90");

  const std::string path = OnlyFile(drive);
  ASSERT_FALSE(path.empty());
  // The time of the shot is not known here, so only the length of the name is compared, without
  // the folder and its slash.
  EXPECT_EQ(path.size() - drive.Path().size() - 1, std::string("20020307_090503.bmp").size());
  const std::vector<uint8_t> file = ReadBytes(path);
  const uint32_t stride = ((w * depth.fileBits + 31) / 32) * 4;
  const uint32_t offBits = 54 + 4 * depth.colours;
  // This has to stop the test on a mismatch, since the checks below index the bytes without a
  // range check. For 13 pixels of 4 bits the stride is 8 and the pixels start at 54 + 64 = 118, so
  // three rows end at 142.
  ASSERT_EQ(file.size(), offBits + stride * h);
  EXPECT_EQ(file[0], 'B');
  EXPECT_EQ(file[1], 'M');
  EXPECT_EQ(Le32(file, 2), file.size());  // bfSize
  EXPECT_EQ(Le16(file, 6), 0u);           // bfReserved1
  EXPECT_EQ(Le16(file, 8), 0u);           // bfReserved2
  EXPECT_EQ(Le32(file, 10), offBits);     // bfOffBits
  EXPECT_EQ(Le32(file, 14), 40u);         // biSize
  EXPECT_EQ(Le32(file, 18), static_cast<uint32_t>(w));
  EXPECT_EQ(Le32(file, 22), static_cast<uint32_t>(h));  // positive: bottom-up
  EXPECT_EQ(Le16(file, 26), 1u);                        // biPlanes
  EXPECT_EQ(Le16(file, 28), static_cast<uint32_t>(depth.fileBits));
  EXPECT_EQ(Le32(file, 30), 0u);          // BI_RGB, no masks
  EXPECT_EQ(Le32(file, 34), stride * h);  // biSizeImage
  EXPECT_EQ(Le32(file, 38), 0u);
  EXPECT_EQ(Le32(file, 42), 0u);
  EXPECT_EQ(Le32(file, 46), depth.colours);  // biClrUsed
  EXPECT_EQ(Le32(file, 50), 0u);
  for (uint32_t i = 0; i < depth.colours; ++i) {
    const RGBQUAD& c = depth.format.palette[i];
    EXPECT_EQ(file[54 + 4 * i], c.rgbBlue);
    EXPECT_EQ(file[55 + 4 * i], c.rgbGreen);
    EXPECT_EQ(file[56 + 4 * i], c.rgbRed);
    EXPECT_EQ(file[57 + 4 * i], 0);
  }
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      ASSERT_EQ(FilePixel(file, w, h, x, y), painted.fileColours[y * w + x]) << x << "," << y;
    }
    // Padding carries nothing: no bits after the last pixel, no bytes after the last word.
    const size_t row = offBits + static_cast<size_t>(y) * stride;
    const int usedBits = w * depth.fileBits;
    // When the last pixel ends inside a byte, the rest of that byte must be zero: 3 pixels of 1
    // bit leave the low five bits, mask 0xFF >> 3 = 0x1F.
    if (usedBits % 8 != 0) {
      EXPECT_EQ(file[row + usedBits / 8] & (0xFF >> (usedBits % 8)), 0);
    }
    // Starts at the first byte that holds no pixel bits; in the same example that is bytes 1 to 3
    // of a 4-byte row.
    for (size_t i = (usedBits + 7) / 8; i < stride; ++i) EXPECT_EQ(file[row + i], 0) << "row " << y;
  }

  // An independent reader sees the same picture.
  const testing_support::Picture seen = ReadWithImageMagick(path);
  // At() does not check its range, so a wrong size must end the test before the pixels are read.
  ASSERT_EQ(seen.width, w);
  ASSERT_EQ(seen.height, h);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      Rgb expected = painted.fileColours[y * w + x];
      Rgb got = seen.At(x, y);
      // Dropping the low three bits brings the value back to the file's scale: 16 of 31 widened to
      // 132 of 255 gives 132 >> 3 = 16.
      if (depth.fileBits == 16) {  // the reader widens 5 bits its own way
        got = Rgb{static_cast<uint8_t>(got.r >> 3), static_cast<uint8_t>(got.g >> 3),
                  static_cast<uint8_t>(got.b >> 3)};
      }
      ASSERT_EQ(got, expected) << x << "," << y;
    }
  }
}

// Seven depths by five widths. The widths include rows with and without padding, and 1-bit rows
// that end inside a byte (13) or exactly on one (8).
INSTANTIATE_TEST_SUITE_P(DepthsAndWidths, BmpShot,
                         ::testing::Combine(::testing::Range<size_t>(0, 7),
                                            ::testing::Values(1, 3, 5, 8, 13)),
                         [](const auto& info) {
                           // Test names may hold only letters, digits and underscores and must
                           // differ, for example depth16_565_width5.
                           return std::string("depth") + Depths()[std::get<0>(info.param)].name +
                                  "_width" + std::to_string(std::get<1>(info.param));
                         });

struct SizeRow {
  int w, h;
  PixelFormat format;
  uint32_t bfSize, bfOffBits, biSizeImage;
};

TEST(BmpShotSizes, KnownScreensGiveTheirFileSizes) {
  UseShotNames();
  // The sizes are written out rather than computed with the stride formula. A 1366-pixel row is
  // 4098 bytes, padded to 4100; the 8-bit screen adds 256 * 4 bytes of colour table, so its pixels
  // start at 1078.
  const SizeRow rows[] = {
      {1024, 768, Masks(32, 0xFF0000, 0xFF00, 0xFF), 2359350, 54, 2359296},
      {1024, 768, Masks(24, 0xFF0000, 0xFF00, 0xFF), 2359350, 54, 2359296},
      {1366, 768, Masks(24, 0xFF0000, 0xFF00, 0xFF), 3148854, 54, 4100 * 768},
      {1, 1, Masks(32, 0xFF0000, 0xFF00, 0xFF), 58, 54, 4},
      {800, 600, Masks(16, 0xF800, 0x07E0, 0x001F), 960054, 54, 960000},
      {640, 480, Palette(8), 308278, 1078, 307200},
  };
  for (const SizeRow& row : rows) {
    SelectDisplay(std::make_shared<VirtualDisplay>(row.w, row.h, row.format));
    // A new folder for each row, because OnlyFile expects a single file.
    TempDriveC drive;
    TakeScreenShot(true, "");
    const std::vector<uint8_t> file = ReadBytes(OnlyFile(drive));
    ASSERT_GE(file.size(), 54u);
    EXPECT_EQ(file.size(), row.bfSize) << row.w << "x" << row.h;
    EXPECT_EQ(Le32(file, 2), row.bfSize);
    EXPECT_EQ(Le32(file, 10), row.bfOffBits);
    EXPECT_EQ(Le32(file, 34), row.biSizeImage);
  }
  SelectDisplay(nullptr);
}

TEST(BmpShotFile, AnExistingFileOfTheSameNameIsKeptAndTheShotTakesTheNextNumber) {
  UseShotNames();
  SelectDisplay(std::make_shared<VirtualDisplay>(4, 2, Masks(32, 0xFF0000, 0xFF00, 0xFF)));
  TempDriveC drive;
  // Every name this second or the next could give, taken by earlier files.
  const SYSTEMTIME now = GetLocalTime();
  std::vector<std::string> earlier;
  // The shot reads the clock itself, perhaps a second or more after `now`, so names for the
  // following seconds are taken too.
  for (int s = 0; s < 3; ++s) {
    SYSTEMTIME t = now;
    t.wSecond = (now.wSecond + s) % 60;
    earlier.push_back(MapDosPath(ShotFileName(t, ".bmp")));
    WriteText(earlier.back(), std::string(5000, 'x'));
  }
  TakeScreenShot(true, "");
  for (const std::string& path : earlier)
    EXPECT_EQ(ReadBytes(path), std::vector<uint8_t>(5000, 'x'));
  const std::vector<std::string> names = drive.Files();
  ASSERT_EQ(names.size(), 4u);
  size_t shots = 0;
  for (const std::string& name : names) {
    // The shot is told from the earlier files by its size: 4 pixels of 24 bits make a 12-byte row,
    // two rows and the headers make 78 bytes, against 5000.
    if (ReadBytes(drive.File(name)).size() != 54 + 12 * 2) continue;
    ++shots;
    // The date, underscore and time take the first 15 characters, so the number comes right after
    // them.
    EXPECT_EQ(name.substr(15), "_2.bmp") << name;
  }
  EXPECT_EQ(shots, 1u);
  SelectDisplay(nullptr);
}

TEST(BmpShotFailure, AFailedCopyRaisesAndWritesNothing) {
  UseShotNames();
  auto screen = std::make_shared<VirtualDisplay>(8, 8, Masks(32, 0xFF0000, 0xFF00, 0xFF));
  screen->SetFailing(true);
  SelectDisplay(screen);
  TempDriveC drive;
  EXPECT_THROW(TakeScreenShot(true, ""), EOutOfResources);
  EXPECT_TRUE(drive.Files().empty());
  SelectDisplay(nullptr);
}

TEST(BmpShotFailure, ADisplayThatCannotBeOpenedRaisesAndWritesNothing) {
  UseShotNames();
  const char* saved = std::getenv("DISPLAY");
  // Copied before the change below, since setenv may invalidate the pointer getenv gave.
  const std::string previous = saved ? saved : "";
  setenv("DISPLAY", ":4711", 1);
  SelectDisplay(std::make_shared<X11Display>());
  TempDriveC drive;
  try {
    TakeScreenShot(true, "");
    ADD_FAILURE() << "no error raised";
  } catch (const EOutOfResources& e) {
    EXPECT_EQ(e.Message(), "Cannot open display \":4711\"");
  }
  EXPECT_TRUE(drive.Files().empty());
  SelectDisplay(nullptr);
  // A variable that was not set is removed again rather than left empty.
  if (saved)
    setenv("DISPLAY", previous.c_str(), 1);
  else
    unsetenv("DISPLAY");
}

TEST(BmpShotResolution, TheNextShotHasTheNewSize) {
  UseShotNames();
  auto screen = std::make_shared<VirtualDisplay>(10, 4, Masks(32, 0xFF0000, 0xFF00, 0xFF));
  SelectDisplay(screen);
  {
    TempDriveC drive;
    TakeScreenShot(true, "");
    EXPECT_EQ(Le32(ReadBytes(OnlyFile(drive)), 18), 10u);
  }
  // The same display object changes size without being selected again, so the second shot has to
  // ask for the size anew.
  screen->Resize(7, 5);
  {
    TempDriveC drive;
    TakeScreenShot(true, "");
    const auto file = ReadBytes(OnlyFile(drive));
    EXPECT_EQ(Le32(file, 18), 7u);
    EXPECT_EQ(Le32(file, 22), 5u);
  }
  SelectDisplay(nullptr);
}

}  // namespace
