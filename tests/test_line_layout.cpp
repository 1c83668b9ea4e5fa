// Labels on a line inside a frame: where each one lands for the widths its
// text measures in the system's font.
#include <gtest/gtest.h>

#include <vector>

#include "platform/line_layout.h"

namespace {

using platform::ArrangeLine;
using platform::LineFrame;
using platform::LinePiece;

struct LineCase {
  const char* what;
  std::vector<LinePiece> pieces;
  LineFrame frame;
  std::vector<int> lefts;
};

// The status line as designed: the frame from 60 to 301, the shot number
// right-justified to 96, then the caption at 102, the countdown at 196 and
// "seconds." at 246; a gap of 4.
const LineFrame kStatusFrame{60, 301, 1};

const LineCase kCases[] = {
    {"every text fits: the designed places", {{81, 15}, {102, 88}, {196, 15}, {246, 43}},
     kStatusFrame, {81, 102, 196, 246}},
    {"a wide caption pushes the countdown on, which still ends before seconds.",
     {{81, 15}, {102, 99}, {196, 15}, {246, 43}}, kStatusFrame, {81, 102, 205, 246}},
    {"a pushed countdown pushes seconds. on",
     {{81, 15}, {102, 99}, {196, 40}, {246, 43}}, kStatusFrame, {81, 102, 205, 249}},
    {"a line that would leave the frame moves left as a whole",
     {{81, 15}, {102, 120}, {196, 20}, {246, 60}}, kStatusFrame, {71, 92, 216, 240}},
    {"a line wider than the frame inside its margins starts at its left edge",
     {{81, 15}, {102, 150}, {196, 20}, {246, 50}}, kStatusFrame, {60, 81, 235, 259}},
    {"one label that fits stays", {{213, 110}}, LineFrame{205, 351, 1}, {213}},
    {"one label too wide for its place moves left, keeping the left margin", {{313, 217}},
     LineFrame{308, 527, 2}, {310}},
    {"where the margins do not both fit, the right edge is the frame's", {{313, 218}},
     LineFrame{308, 527, 2}, {309}},
    // The file name at 120 DPI: the frame from 256 to 439, its lines 2 pixels, a margin of 3.
    {"a label too wide for the margins keeps off the frame's lines", {{266, 179}},
     LineFrame{256, 439, 3, 2}, {258}},
    {"no labels", {}, kStatusFrame, {}},
};

class Line : public ::testing::TestWithParam<LineCase> {};

TEST_P(Line, LabelsLandWhereTheyKeepApartAndInsideTheFrame) {
  const LineCase& row = GetParam();
  EXPECT_EQ(ArrangeLine(row.pieces, row.frame, 4), row.lefts);
}

INSTANTIATE_TEST_SUITE_P(Cases, Line, ::testing::ValuesIn(kCases), [](const auto& info) {
  std::string name;
  for (const char* c = info.param.what; *c; ++c)
    name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
  return name;
});

}  // namespace
