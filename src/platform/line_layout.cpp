#include "platform/line_layout.h"

#include <algorithm>

namespace platform {

std::vector<int> ArrangeLine(const std::vector<LinePiece>& pieces, const LineFrame& frame,
                             int gap) {
  std::vector<int> lefts;
  if (pieces.empty()) return lefts;
  int reach = 0;  // the right edge of the line so far
  for (const LinePiece& piece : pieces) {
    const int left = lefts.empty() ? piece.naturalLeft : std::max(piece.naturalLeft, reach + gap);
    lefts.push_back(left);
    reach = left + piece.width;
  }
  // How far the line must move left to end inside the frame, and how far it
  // can, with the margin kept where possible.
  const auto overflow = [&](int margin) { return reach - (frame.right - margin); };
  const auto room = [&](int margin) { return std::max(0, lefts.front() - (frame.left + margin)); };
  // Each keep gives way to the next only where the line still overflows;
  // the shift only grows.
  int shift = 0;
  for (const int keep : {frame.margin, frame.border, 0}) {
    if (overflow(keep) - shift > 0) shift = std::min(overflow(keep), room(keep));
  }
  for (int& left : lefts) left -= shift;
  return lefts;
}

}  // namespace platform
