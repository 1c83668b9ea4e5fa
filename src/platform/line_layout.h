// Labels that share a line inside a frame, placed from their text's measured
// width (in the system's units: pixels on Windows, Qt's logical pixels on
// Linux). The designed places were made for a narrower font than the
// system's: a label stays where it was designed unless the one before it
// reaches within `gap` of it, and then starts `gap` after that one; a line
// that runs past its frame's right edge moves left as a whole, as far as
// the frame's left edge allows: keeping the margin inside both edges where
// it can, else at least off the frame's lines.
#pragma once

#include <vector>

namespace platform {

struct LinePiece {
  int naturalLeft;  // where the label's designed place puts it
  int width;        // its text's measured width
};

struct LineFrame {
  int left;
  int right;
  int margin;      // kept free inside each edge where there is room for it
  int border = 0;  // the frame's own lines: kept free where the margin cannot be
};

// The left edge of each piece, in the same order.
std::vector<int> ArrangeLine(const std::vector<LinePiece>& pieces, const LineFrame& frame,
                             int gap);

}  // namespace platform
