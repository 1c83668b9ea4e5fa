// Conversions between pixel formats: the quick paths give what the colour of
// every single value gives.
#include <gtest/gtest.h>

#include <vector>

#include "platform/pixels.h"

using namespace platform;

namespace {

struct SixteenBitCase {
  const char* name;
  PixelFormat from;
};

// Every one of the 65536 values of each source, in one row, to each target.
TEST(Conversion, EverySixteenBitValueBecomesTheValueOfItsColour) {
  const SixteenBitCase sources[] = {
      {"5-6-5", PixelFormat{16, 0xF800, 0x07E0, 0x001F, {}}},
      {"5-5-5", Rgb555Format()},
      {"4-4-4", PixelFormat{16, 0x0F00, 0x00F0, 0x000F, {}}},
      {"blue on top 5-6-5", PixelFormat{16, 0x001F, 0x07E0, 0xF800, {}}},
  };
  const PixelFormat targets[] = {Bgr24Format(), Rgb555Format(), PixelFormat{},
                                 PixelFormat{16, 0xF800, 0x07E0, 0x001F, {}}};
  std::vector<uint8_t> in(65536 * 2);
  for (uint32_t v = 0; v < 65536; ++v) {
    in[2 * v] = static_cast<uint8_t>(v);
    in[2 * v + 1] = static_cast<uint8_t>(v >> 8);
  }
  for (const SixteenBitCase& source : sources) {
    for (const PixelFormat& target : targets) {
      SCOPED_TRACE(std::string(source.name) + " to " + std::to_string(target.bitsPerPixel));
      const int toBytes = target.bitsPerPixel / 8;
      std::vector<uint8_t> out(65536 * toBytes + 4, 0xAB);
      const Surface from{in.data(), 65536 * 2, 65536, 1, false, &source.from};
      const Surface to{out.data(), 65536 * toBytes, 65536, 1, false, &target};
      ConvertPixels(from, 0, 0, to, 0, 0, 65536, 1);
      int wrong = 0;
      for (uint32_t v = 0; v < 65536; ++v) {
        // The same format is copied as it is, unused bits included.
        const uint32_t expected =
            source.from == target ? v : ValueOf(target, ColourOf(source.from, v));
        if (ReadPixel(out.data(), static_cast<int>(v), target.bitsPerPixel) != expected) ++wrong;
      }
      EXPECT_EQ(wrong, 0);
      EXPECT_EQ(out[65536 * toBytes], 0xAB);  // nothing written past the row
    }
  }
}

}  // namespace
