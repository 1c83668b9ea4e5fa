// Where a frame's pixels lie as the user sees them: every output transform,
// with the frame stored top row first and bottom row first, on a frame of
// six pixels whose picture is written out by hand.
#include <gtest/gtest.h>

#include <string>

#include "platform/linux/desktop/frame_geometry.h"

using namespace platform;

namespace {

// Stored rows "abc" and "def", one 32-bit pixel a letter.
const uint32_t kFrame[] = {'a', 'b', 'c', 'd', 'e', 'f'};

// The screen as the user sees it, rows joined by "/".
std::string Seen(bool yInvert, int transform) {
  const bool turned = TurnsSideways(transform);
  const int width = turned ? 2 : 3, height = turned ? 3 : 2;
  uint32_t out[6] = {};
  CopyFrameRows(reinterpret_cast<const uint8_t*>(kFrame), 3, 2, 12, 32, yInvert, transform, 0, 0,
                width, height, reinterpret_cast<uint8_t*>(out), width * 4);
  std::string rows;
  for (int y = 0; y < height; ++y) {
    if (y > 0) rows += '/';
    for (int x = 0; x < width; ++x) rows += static_cast<char>(out[y * width + x]);
  }
  return rows;
}

TEST(FrameGeometry, EveryTransformShowsTheFrameAsTheOutputDoes) {
  struct Case {
    int transform;  // WL_OUTPUT_TRANSFORM_*
    const char* name;
    const char* topRowFirst;
    const char* bottomRowFirst;
  };
  const Case cases[] = {
      {0, "normal", "abc/def", "def/abc"},      {1, "90", "da/eb/fc", "ad/be/cf"},
      {2, "180", "fed/cba", "cba/fed"},         {3, "270", "cf/be/ad", "fc/eb/da"},
      {4, "flipped", "cba/fed", "fed/cba"},     {5, "flipped-90", "ad/be/cf", "da/eb/fc"},
      {6, "flipped-180", "def/abc", "abc/def"}, {7, "flipped-270", "fc/eb/da", "cf/be/ad"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Seen(false, c.transform), c.topRowFirst);
    EXPECT_EQ(Seen(true, c.transform), c.bottomRowFirst);
  }
}

TEST(FrameGeometry, ARectangleReachingPastTheFrameWritesOnlyTheFramesPart) {
  uint32_t out[4] = {7, 7, 7, 7};
  // From (2, 1), two by two: only "f" lies on the frame.
  CopyFrameRows(reinterpret_cast<const uint8_t*>(kFrame), 3, 2, 12, 32, false, 0, 2, 1, 2, 2,
                reinterpret_cast<uint8_t*>(out), 8);
  EXPECT_EQ(out[0], uint32_t{'f'});
  EXPECT_EQ(out[1], 7u);
  EXPECT_EQ(out[2], 7u);
  EXPECT_EQ(out[3], 7u);
}

TEST(FrameGeometry, RowsFurtherApartThanTheirPixelsAreReadByTheirStride) {
  // Two rows of two pixels, each row padded to three.
  const uint32_t padded[] = {1, 2, 99, 3, 4, 99};
  for (const int transform : {0, 1}) {
    SCOPED_TRACE(transform);
    uint32_t out[4] = {};
    CopyFrameRows(reinterpret_cast<const uint8_t*>(padded), 2, 2, 12, 32, false, transform, 0, 0, 2,
                  2, reinterpret_cast<uint8_t*>(out), 8);
    for (const uint32_t pixel : out) EXPECT_NE(pixel, 99u);
  }
}

}  // namespace
