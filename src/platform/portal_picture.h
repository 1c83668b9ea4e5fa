// Where the primary screen lies in the picture the desktop's Screenshot
// portal gives: that covers every screen (their bounding box in the desktop's
// logical layout), rendered at a scale the desktop chooses.
#pragma once

#include <QImage>
#include <QRect>
#include <vector>

namespace platform {

// A screen as the desktop lays it out: its place and size in the logical
// layout, and its size in physical pixels as the user sees it.
struct LaidOutScreen {
  QRect logical;
  QSize physical;
};

// The primary screen's part of a picture of every screen, at the screen's
// physical size: cut where the layout puts it, scaled by the ratio of the
// picture's size to the layout's, and brought to the screen's own pixels with
// a smooth filter where the desktop rendered it at another scale.
QImage PrimaryScreenOf(const QImage& picture, const std::vector<LaidOutScreen>& screens,
                       size_t primary);

}  // namespace platform
