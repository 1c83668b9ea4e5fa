#include "platform/portal_picture.h"

#include "platform/errors.h"

namespace platform {

QImage PrimaryScreenOf(const QImage& picture, const std::vector<LaidOutScreen>& screens,
                       size_t primary) {
  const LaidOutScreen& own = screens.at(primary);
  // A picture of the primary screen alone (one screen, or a desktop that
  // gives only that) is it whole.
  if (picture.size() == own.physical) return picture;
  QRect box;
  for (const LaidOutScreen& screen : screens) box = box.united(screen.logical);
  if (box.isEmpty()) throw EOutOfResources("The desktop's screens have no size");
  // The picture covers the layout's bounding box at whatever scale the
  // desktop renders it; the primary's part is where the layout puts it.
  const double scaleX = double(picture.width()) / box.width();
  const double scaleY = double(picture.height()) / box.height();
  const QRect part(qRound((own.logical.x() - box.x()) * scaleX),
                   qRound((own.logical.y() - box.y()) * scaleY),
                   qRound(own.logical.width() * scaleX), qRound(own.logical.height() * scaleY));
  if (part.isEmpty() || !picture.rect().contains(part)) {
    throw EOutOfResources("The desktop's screen copy does not cover the primary screen");
  }
  const QImage cut = picture.copy(part);
  if (cut.size() == own.physical) return cut;
  // Rendered at another scale than the screen's own: brought to its pixels.
  return cut.scaled(own.physical, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

}  // namespace platform
