// The lines of labels a form keeps apart and inside their frames, alike on
// every system.
#include <algorithm>

#include "platform/form.h"
#include "platform/line_layout.h"

namespace platform {

namespace {

// The captions of a line's labels in their order on the screen, as one text.
std::string LineText(std::vector<TLabel*> labels) {
  std::stable_sort(labels.begin(), labels.end(), [](const TLabel* a, const TLabel* b) {
    return a->PlacedLeft() < b->PlacedLeft();
  });
  std::string text;
  for (const TLabel* label : labels) {
    if (label->Caption().empty()) continue;
    text += (text.empty() ? "" : " ") + label->Caption();
  }
  return text;
}

}  // namespace

void TForm::SetLine(std::vector<TLabel*> labels, TControl* frame) {
  lines_.push_back(Line{std::move(labels), frame});
  ArrangeLineOf(lines_.back().labels.front());
}

void TForm::ArrangeLineOf(const TLabel* label) {
  for (const Line& line : lines_) {
    if (std::find(line.labels.begin(), line.labels.end(), label) == line.labels.end()) continue;
    std::vector<LinePiece> pieces;
    for (const TLabel* member : line.labels) {
      pieces.push_back(LinePiece{member->NaturalLeft(),
                                 member->PlacedRight() - member->PlacedLeft()});
    }
    // The margin keeps the text clear of the frame's border, whose two lines
    // are two pixels at every scale; where the text is too wide for the
    // margin, it still keeps off the lines.
    const LineFrame frame{line.frame->PlacedLeft(), line.frame->PlacedRight(), Scaled(2), 2};
    const std::vector<int> lefts = ArrangeLine(pieces, frame, Scaled(4));
    for (size_t i = 0; i < lefts.size(); ++i) line.labels[i]->PlaceAt(lefts[i]);
    if (line.readAsOne) SayLine(line.frame, LineText(line.labels));
  }
}

void TForm::ReadLineAsOne(TControl* frame) {
  for (Line& line : lines_) {
    if (line.frame != frame) continue;
    line.readAsOne = true;
    GatherLine(line.labels, frame);
    SayLine(frame, LineText(line.labels));
  }
}

}  // namespace platform
