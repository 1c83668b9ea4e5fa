#include "platform/linux/desktop/portal_picture.h"

#include <algorithm>
#include <cmath>

#include "platform/errors.h"
#include "platform/linux/desktop/resample.h"

namespace platform {

Picture PrimaryScreenOf(const Picture& picture, const std::vector<LaidOutScreen>& screens,
                        size_t primary) {
  const LaidOutScreen& own = screens.at(primary);
  // A picture of the primary screen alone (one screen, or a desktop that
  // gives only that) is it whole.
  if (picture.width == own.physicalWidth && picture.height == own.physicalHeight) return picture;
  int left = own.x, top = own.y, right = own.x + own.width, bottom = own.y + own.height;
  for (const LaidOutScreen& screen : screens) {
    left = std::min(left, screen.x);
    top = std::min(top, screen.y);
    right = std::max(right, screen.x + screen.width);
    bottom = std::max(bottom, screen.y + screen.height);
  }
  if (right <= left || bottom <= top) throw EOutOfResources("The desktop's screens have no size");
  // The picture covers the layout's bounding box at whatever scale the
  // desktop renders it; the primary's part is where the layout puts it.
  const double scaleX = static_cast<double>(picture.width) / (right - left);
  const double scaleY = static_cast<double>(picture.height) / (bottom - top);
  const int partX = static_cast<int>(std::lround((own.x - left) * scaleX));
  const int partY = static_cast<int>(std::lround((own.y - top) * scaleY));
  const int partWidth = static_cast<int>(std::lround(own.width * scaleX));
  const int partHeight = static_cast<int>(std::lround(own.height * scaleY));
  if (partWidth <= 0 || partHeight <= 0 || partX < 0 || partY < 0 ||
      partX + partWidth > picture.width || partY + partHeight > picture.height) {
    throw EOutOfResources("The desktop's screen copy does not cover the primary screen");
  }
  Picture cut;
  cut.width = partWidth;
  cut.height = partHeight;
  cut.pixels.resize(static_cast<size_t>(partWidth) * partHeight);
  for (int y = 0; y < partHeight; ++y) {
    std::copy_n(picture.Row(partY + y) + partX, partWidth, cut.Row(y));
  }
  if (partWidth == own.physicalWidth && partHeight == own.physicalHeight) return cut;
  // Rendered at another scale than the screen's own: brought to its pixels.
  return Resampled(cut, own.physicalWidth, own.physicalHeight);
}

}  // namespace platform
