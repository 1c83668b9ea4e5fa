// JPEG shots: the quality rule, the file's segments and their values, colours
// as decoders see them, sameness with the library's own RGB encoding, and failures.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

// clang-format off
#include <cstdio>
#include <jpeglib.h>
#include <jerror.h>
// clang-format on

#include <memory>
#include <random>

#include "platform/linux/capture/display_virtual.h"
#include "platform/errors.h"
#include "platform/graphics.h"
#include "screenshot.h"
#include "reference_jpeg.h"
#include "support.h"
#include "writers/jpeg_writer.h"

using namespace platform;
using namespace testing_support;

namespace {

// ITU-T T.81 Annex K, Tables K.1 and K.2, in natural (row by row) order.
const int kLuminance[64] = {16, 11, 10, 16, 24,  40,  51,  61,  12, 12, 14, 19, 26,  58,  60,  55,
                            14, 13, 16, 24, 40,  57,  69,  56,  14, 17, 22, 29, 51,  87,  80,  62,
                            18, 22, 37, 56, 68,  109, 103, 77,  24, 35, 55, 64, 81,  104, 113, 92,
                            49, 64, 78, 87, 103, 121, 120, 101, 72, 92, 95, 98, 112, 100, 103, 99};
const int kChrominance[64] = {17, 18, 24, 47, 99, 99, 99, 99, 18, 21, 26, 66, 99, 99, 99, 99,
                              24, 26, 56, 99, 99, 99, 99, 99, 47, 66, 99, 99, 99, 99, 99, 99,
                              99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99,
                              99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99};
// Position in natural order of the k-th coefficient in zigzag order.
const int kZigzag[64] = {0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,
                         12, 19, 26, 33, 40, 48, 41, 34, 27, 20, 13, 6,  7,  14, 21, 28,
                         35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23, 30, 37, 44, 51,
                         58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63};

// A standard table scaled for a quality as the IJG scaling rule says, in zigzag order.
std::vector<int> Scaled(const int* table, int quality) {
  // The scale is a percentage of the standard table: quality 90 gives 20, 80 gives 40, 44 gives
  // 113 and 1 gives 5000. The quality must be at least 1, since 0 would divide by zero.
  const int scale = quality < 50 ? 5000 / quality : 200 - quality * 2;
  std::vector<int> out(64);
  for (int k = 0; k < 64; ++k) {
    // Adding 50 rounds to the nearest whole number: the entry 16 at quality 90 becomes (16 * 20 +
    // 50) / 100 = 3.
    const long value = (static_cast<long>(table[kZigzag[k]]) * scale + 50) / 100;
    // At quality 100 the scale is 0 and every entry comes out as 0, which a divisor may not be, so
    // it is raised to 1. At quality 1 the entry 16 comes to 800 and is cut to 255, the most that
    // an 8-bit table entry holds.
    out[k] = static_cast<int>(std::min(255L, std::max(1L, value)));
  }
  return out;
}

struct Segment {
  uint8_t marker;
  std::vector<uint8_t> body;  // after the length
};

// The marker segments up to the start of scan, and whether the file ends in EOI.
std::vector<Segment> Segments(const std::vector<uint8_t>& file) {
  std::vector<Segment> segments;
  // SOI has no length field, so it is entered by hand and the walk starts behind its two bytes.
  size_t at = 2;
  segments.push_back({0xD8, {}});
  while (at + 4 <= file.size() && file[at] == 0xFF) {
    const uint8_t marker = file[at + 1];
    // The length is big-endian and counts its own two bytes but not the marker's. A length of 16
    // at offset 2 thus means 14 bytes of body from offset 6, and the next marker at 2 + 2 + 16 =
    // 20.
    const size_t length = (file[at + 2] << 8) | file[at + 3];
    segments.push_back(
        {marker, std::vector<uint8_t>(file.begin() + at + 4, file.begin() + at + 2 + length)});
    at += 2 + length;
    // Entropy-coded data follows the SOS header without a length, so the walk cannot go on past
    // it.
    if (marker == 0xDA) break;
  }
  return segments;
}

// Takes one shot of the given screen and hands back its bytes. The drive must hold no files
// beforehand, because the shot is found by being the only one there.
std::vector<uint8_t> Shot(const std::shared_ptr<VirtualDisplay>& screen, const std::string& quality,
                          const TempDriveC& drive) {
  SelectDisplay(screen);
  TakeScreenShot(false, quality);
  SelectDisplay(nullptr);
  const auto files = drive.Files();
  EXPECT_EQ(files.size(), 1u);
  if (files.empty()) return {};
  EXPECT_EQ(files[0].substr(files[0].size() - 5), ".jpeg");
  auto bytes = ReadBytes(drive.File(files[0]));
  // Removed so that the next call in the same test again finds a single file.
  std::remove(drive.File(files[0]).c_str());
  return bytes;
}

// The same seed gives the same pixels in every run, so a failure can be repeated. On an indexed
// screen the values are kept below the palette's size; otherwise all 32 random bits are passed on,
// those outside the colour masks included.
std::shared_ptr<VirtualDisplay> RandomScreen(int w, int h, PixelFormat format, unsigned seed) {
  auto screen = std::make_shared<VirtualDisplay>(w, h, format);
  std::mt19937 random(seed);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const uint32_t limit = format.Indexed() ? static_cast<uint32_t>(format.palette.size()) : 0;
      screen->SetPixel(x, y, limit ? random() % limit : random());
    }
  }
  return screen;
}

// The library's own encoding of RGB rows with the writer's settings.
std::vector<uint8_t> ReferenceEncoding(const std::vector<uint8_t>& rgb, int w, int h, int quality) {
  return testing_support::ReferenceJpeg(rgb.data(), w, h, w * 3, JCS_RGB, 3, quality);
}

PixelFormat Bgrx() { return PixelFormat{32, 0xFF0000, 0xFF00, 0xFF, {}}; }

PixelFormat GreyAndColourPalette() {
  PixelFormat f;
  f.bitsPerPixel = 8;
  for (int i = 0; i < 256; ++i) {
    // RGBQUAD lists blue first: entry 10 is blue 10, green 245, red 70. Blue alone already makes
    // all 256 entries different, so a mistaken index changes the colour.
    f.palette.push_back(RGBQUAD{static_cast<uint8_t>(i), static_cast<uint8_t>(255 - i),
                                static_cast<uint8_t>((i * 7) % 256), 0});
  }
  return f;
}

// GoogleTest builds a new fixture object for each test, so each starts with its own drive folder.
class JpegShot : public ::testing::Test {
 protected:
  void SetUp() override {
    FormatSettings().ShortDateFormat = "yyyymmdd";
    FormatSettings().LongTimeFormat = "hhmmss";
  }
  TempDriveC drive;
};

TEST_F(JpegShot, QualityTextGivesTheLibraryQualityOfTheTable) {
  // The numeric rows fit a value cut to its low byte and then held within 1 to 100: 300 leaves 44,
  // -200 leaves 56, -1 leaves 255 and so 100, 256 leaves 0 and so 1. Text that is no number, such
  // as "abc", gives 80.
  const std::pair<const char*, int> rows[] = {
      {"90", 90},   {"", 80},   {"abc", 80}, {"0", 1},    {"100", 100},
      {"150", 100}, {"256", 1}, {"300", 44}, {"-1", 100}, {"-200", 56},
  };
  auto screen = RandomScreen(16, 16, Bgrx(), 1);
  for (const auto& [text, quality] : rows) {
    SCOPED_TRACE(std::string("quality text \"") + text + "\"");
    const auto segments = Segments(Shot(screen, text, drive));
    ASSERT_GE(segments.size(), 4u);
    ASSERT_EQ(segments[2].marker, 0xDB);
    ASSERT_EQ(segments[3].marker, 0xDB);
    // One byte for precision and table number, then 64 entries in zigzag order, the order that
    // Scaled also returns.
    ASSERT_EQ(segments[2].body.size(), 65u);
    EXPECT_EQ(segments[2].body[0], 0x00);  // 8-bit entries, table 0
    EXPECT_EQ(segments[3].body[0], 0x01);  // table 1
    EXPECT_EQ(std::vector<int>(segments[2].body.begin() + 1, segments[2].body.end()),
              Scaled(kLuminance, quality));
    EXPECT_EQ(std::vector<int>(segments[3].body.begin() + 1, segments[3].body.end()),
              Scaled(kChrominance, quality));
  }
}

TEST_F(JpegShot, TheFileIsABaselineJfifStreamWithTheDesignedSegments) {
  // Neither side is a multiple of 16, so the last blocks are padded while the header must still
  // give the true size. Both are below 256, which lets the expected frame header below have 0 as
  // their high bytes.
  const int w = 37, h = 21;
  const auto file = Shot(RandomScreen(w, h, Bgrx(), 2), "90", drive);
  ASSERT_GE(file.size(), 22u);
  const std::vector<uint8_t> leading = {0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x10, 0x4A, 0x46, 0x49, 0x46,
                                        0x00, 0x01, 0x01, 0x00, 0x00, 0x01, 0x00, 0x01, 0x00, 0x00};
  EXPECT_EQ(std::vector<uint8_t>(file.begin(), file.begin() + 20), leading);
  EXPECT_EQ(file[file.size() - 2], 0xFF);
  EXPECT_EQ(file[file.size() - 1], 0xD9);

  const auto segments = Segments(file);
  std::vector<uint8_t> order;
  for (const Segment& s : segments) order.push_back(s.marker);
  // One DHT segment for each Huffman table, and SOF0 for baseline. The checks below pick segments
  // by index and rely on this order.
  EXPECT_EQ(order,
            (std::vector<uint8_t>{0xD8, 0xE0, 0xDB, 0xDB, 0xC0, 0xC4, 0xC4, 0xC4, 0xC4, 0xDA}));
  ASSERT_EQ(segments.size(), 10u);

  // Sample precision, height before width, the component count, then id, sampling factors and
  // quantisation table for each component. 0x22 against 0x11 means chrominance at half the
  // resolution both across and down.
  const std::vector<uint8_t> sof = {8, 0, h, 0, w, 3, 1, 0x22, 0, 2, 0x11, 1, 3, 0x11, 1};
  EXPECT_EQ(segments[4].body, sof);

  // The typical Huffman tables: DC 0, AC 0, DC 1, AC 1, with the code counts of Annex K.3.
  const std::vector<std::vector<uint8_t>> counts = {
      {0, 1, 5, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0},
      {0, 2, 1, 3, 3, 2, 4, 3, 5, 5, 4, 4, 0, 0, 1, 0x7d},
      {0, 3, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0},
      {0, 2, 1, 2, 4, 4, 3, 4, 7, 5, 4, 4, 0, 1, 2, 0x77},
  };
  // The high four bits tell DC (0) from AC (1), the low four give the table number.
  const uint8_t classes[] = {0x00, 0x10, 0x01, 0x11};
  for (int t = 0; t < 4; ++t) {
    const Segment& dht = segments[5 + t];
    EXPECT_EQ(dht.body[0], classes[t]);
    EXPECT_EQ(std::vector<uint8_t>(dht.body.begin() + 1, dht.body.begin() + 17), counts[t]);
  }
  // Each component id is followed by its DC and AC table numbers. The closing 0, 63, 0 covers all
  // coefficients at full precision in one scan, as a sequential file must.
  const std::vector<uint8_t> sos = {3, 1, 0x00, 2, 0x11, 3, 0x11, 0, 63, 0};
  EXPECT_EQ(segments[9].body, sos);
}

TEST_F(JpegShot, TheFileIsWhatTheLibraryMakesFromTheSamePixelsAsRgbRows) {
  struct Screen {
    const char* name;
    PixelFormat format;
  } screens[] = {
      {"32 bits", Bgrx()},
      {"24 bits", Bgr24Format()},
      {"16 bits", PixelFormat{16, 0xF800, 0x07E0, 0x001F, {}}},
      {"8 bits", GreyAndColourPalette()},
  };
  const int w = 45, h = 19;
  for (const Screen& s : screens) {
    SCOPED_TRACE(s.name);
    auto screen = RandomScreen(w, h, s.format, 3);
    std::vector<uint8_t> rgb;
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x) {
        // The reference gets the colour that the pixel stands for, looked up in the palette or
        // taken out by the masks, so one RGB encoding can judge all four formats.
        const RGBQUAD c = ColourOf(s.format, screen->Pixel(x, y));
        rgb.insert(rgb.end(), {c.rgbRed, c.rgbGreen, c.rgbBlue});
      }
    }
    // Compared byte for byte, with no tolerance: a difference in colour conversion, edge padding
    // or any setting shows up here.
    EXPECT_EQ(Shot(screen, "75", drive), ReferenceEncoding(rgb, w, h, 75));
  }
}

// Decodes with libjpeg-turbo's djpeg, a program of its own, into RGB.
testing_support::Picture DecodeWithDjpeg(const std::vector<uint8_t>& jpeg, const TempDriveC& drive) {
  const std::string in = drive.File("decode.jpg");
  std::FILE* f = std::fopen(in.c_str(), "wb");
  std::fwrite(jpeg.data(), 1, jpeg.size(), f);
  std::fclose(f);
  const std::string ppm = RunCommand("djpeg -ppm '" + in + "'");
  std::remove(in.c_str());
  testing_support::Picture picture;
  int maxValue = 0, consumed = 0;
  // %n stores how many characters the header took up to the maximum value. A single whitespace
  // byte follows, so for "P6", "32 16" and "255" on separate lines it is 12 and the pixels start
  // at 13.
  std::sscanf(ppm.c_str(), "P6 %d %d %d%n", &picture.width, &picture.height, &maxValue, &consumed);
  for (size_t i = consumed + 1; i + 2 < ppm.size(); i += 3) {
    picture.pixels.push_back(Rgb{static_cast<uint8_t>(ppm[i]), static_cast<uint8_t>(ppm[i + 1]),
                                 static_cast<uint8_t>(ppm[i + 2])});
  }
  return picture;
}

bool Near(Rgb a, Rgb b, int tolerance) {
  return std::abs(a.r - b.r) <= tolerance && std::abs(a.g - b.g) <= tolerance &&
         std::abs(a.b - b.b) <= tolerance;
}

TEST_F(JpegShot, RedStaysRedAndAPaletteScreenGivesAColourJpeg) {
  // Left half pure red, right half pure blue, on a 32-bit and on an 8-bit screen.
  PixelFormat palette = GreyAndColourPalette();
  // Blue comes first in RGBQUAD, so this entry is pure red and the next one pure blue.
  palette.palette[10] = RGBQUAD{0, 0, 255, 0};
  palette.palette[20] = RGBQUAD{255, 0, 0, 0};
  struct Case {
    PixelFormat format;
    uint32_t red, blue;
  } cases[] = {{Bgrx(), 0xFF0000, 0x0000FF}, {palette, 10, 20}};
  for (const Case& c : cases) {
    auto screen = std::make_shared<VirtualDisplay>(32, 16, c.format);
    for (int y = 0; y < 16; ++y) {
      // The colours meet at x = 16, the edge of a 16-pixel block, so halved chrominance does not
      // mix red and blue. The points checked below lie well inside each half.
      for (int x = 0; x < 32; ++x) screen->SetPixel(x, y, x < 16 ? c.red : c.blue);
    }
    const auto file = Shot(screen, "95", drive);
    // Segment 4 is the frame header; its component count follows one byte of precision and two
    // each of height and width. A greyscale file would have 1 here.
    EXPECT_EQ(Segments(file)[4].body[5], 3);  // three components
    const testing_support::Picture djpeg = DecodeWithDjpeg(file, drive);
    ASSERT_EQ(djpeg.width, 32);
    EXPECT_TRUE(Near(djpeg.At(4, 8), Rgb{255, 0, 0}, 8));
    EXPECT_TRUE(Near(djpeg.At(28, 8), Rgb{0, 0, 255}, 8));
    // A second reader agrees.
    const std::string path = drive.File("shot.jpeg");
    std::FILE* f = std::fopen(path.c_str(), "wb");
    std::fwrite(file.data(), 1, file.size(), f);
    std::fclose(f);
    const testing_support::Picture magick = ReadWithImageMagick(path);
    std::remove(path.c_str());
    ASSERT_EQ(magick.width, 32);
    EXPECT_TRUE(Near(magick.At(4, 8), Rgb{255, 0, 0}, 8));
    EXPECT_TRUE(Near(magick.At(28, 8), Rgb{0, 0, 255}, 8));
  }
}

TEST_F(JpegShot, AScreenTooWideForJpegGivesTheLibrarysErrorAndLeavesNoFile) {
  // One pixel wider than the library's limit of 65500; two rows keep the screen small.
  SelectDisplay(std::make_shared<VirtualDisplay>(65501, 2, Bgrx()));
  try {
    TakeScreenShot(false, "90");
    ADD_FAILURE() << "no error";
  } catch (const EJPEG& e) {
    EXPECT_EQ(e.Message(), "JPEG error #" + std::to_string(JERR_IMAGE_TOO_BIG));
  }
  SelectDisplay(nullptr);
  EXPECT_TRUE(drive.Files().empty());
}

TEST_F(JpegShot, FileFailuresAreReportedAndWritesCutShortToo) {
  SelectDisplay(RandomScreen(64, 64, Bgrx(), 4));
  TImage image;
  image.SetWidth(64);
  image.SetHeight(64);
  image.Canvas();
  TBitmap* bitmap = image.Picture()->Bitmap();
  EXPECT_THROW(WriteJpegFile(bitmap, "c:\\missing\\x.jpeg", "90"), EFCreateError);
  // A file size limit stands in for a full disk.
  const pid_t child = fork();
  if (child == 0) {
    // SIGXFSZ would end the process by default. Ignored, it lets the write fail with an error that
    // the writer can report.
    signal(SIGXFSZ, SIG_IGN);
    // The two quantisation tables alone take 138 bytes, so no JPEG of this kind fits in 100.
    rlimit limit{100, 100};
    setrlimit(RLIMIT_FSIZE, &limit);
    try {
      WriteJpegFile(bitmap, "c:\\short.jpeg", "90");
    } catch (const EWriteError&) {
      // _exit skips destructors and exit handlers, so the child neither cleans up the folder it
      // shares with the parent nor reports test results. Status 0 is kept for EWriteError; any
      // other outcome ends in 1.
      _exit(0);
    } catch (...) {
    }
    _exit(1);
  }
  int status = 0;
  waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_FALSE(FileExists(drive.File("short.jpeg")));
  SelectDisplay(nullptr);
}

TEST(JpegParameters, TheCompressorIsSetAsDesigned) {
  for (const J_COLOR_SPACE input : {JCS_EXT_BGR, JCS_EXT_BGRX, JCS_RGB}) {
    SCOPED_TRACE(input);
    jpeg_compress_struct cinfo;
    jpeg_error_mgr errors;
    // The error manager must be in place before jpeg_create_compress, which reports its own
    // failures through it.
    cinfo.err = jpeg_std_error(&errors);
    jpeg_create_compress(&cinfo);
    cinfo.image_width = 640;
    cinfo.image_height = 480;
    cinfo.input_components = input == JCS_EXT_BGRX ? 4 : 3;
    // The library's defaults depend on the input colour space, so the input is described before
    // the parameters are set. No destination is needed, as compression is never started.
    cinfo.in_color_space = input;
    SetShotParameters(&cinfo, 90);
    EXPECT_EQ(cinfo.data_precision, 8);
    EXPECT_FALSE(cinfo.optimize_coding);
    EXPECT_FALSE(cinfo.arith_code);
    EXPECT_EQ(cinfo.num_scans, 0);
    EXPECT_EQ(cinfo.scan_info, nullptr);
    EXPECT_FALSE(cinfo.raw_data_in);
    EXPECT_FALSE(cinfo.CCIR601_sampling);
    EXPECT_EQ(cinfo.smoothing_factor, 0);
    EXPECT_EQ(cinfo.dct_method, JDCT_ISLOW);
    EXPECT_EQ(cinfo.restart_interval, 0u);
    EXPECT_EQ(cinfo.restart_in_rows, 0);
    EXPECT_EQ(cinfo.jpeg_color_space, JCS_YCbCr);
    ASSERT_EQ(cinfo.num_components, 3);
    // Columns are id, horizontal and vertical sampling, then quantisation, DC and AC table, in the
    // order of the array got below.
    const int expected[3][6] = {{1, 2, 2, 0, 0, 0}, {2, 1, 1, 1, 1, 1}, {3, 1, 1, 1, 1, 1}};
    for (int c = 0; c < 3; ++c) {
      const jpeg_component_info& comp = cinfo.comp_info[c];
      const int got[6] = {comp.component_id, comp.h_samp_factor, comp.v_samp_factor,
                          comp.quant_tbl_no, comp.dc_tbl_no,     comp.ac_tbl_no};
      EXPECT_TRUE(std::equal(got, got + 6, expected[c])) << "component " << c + 1;
    }
    EXPECT_TRUE(cinfo.write_JFIF_header);
    EXPECT_EQ(cinfo.density_unit, 0);
    EXPECT_EQ(cinfo.X_density, 1);
    EXPECT_EQ(cinfo.Y_density, 1);
    EXPECT_FALSE(cinfo.write_Adobe_marker);
    for (int t = 0; t < 2; ++t) {
      ASSERT_NE(cinfo.quant_tbl_ptrs[t], nullptr);
      for (int k = 0; k < 64; ++k) {
        EXPECT_GE(cinfo.quant_tbl_ptrs[t]->quantval[k], 1);
        EXPECT_LE(cinfo.quant_tbl_ptrs[t]->quantval[k], 255);
      }
    }
    jpeg_destroy_compress(&cinfo);
  }
}

}  // namespace
