/*
 * Scales pictures by nearest neighbour and maps rectangles between picture and scaled pixels. All
 * of it rests on the integer formula in sampled(): scale_part steps through the same columns
 * without dividing, sampled_area applies it to corners, and showing_area goes the opposite way
 * with a margin. A change to the rounding must reach all of them, or partial repaints stop
 * matching a whole one.
 */
#include "app/overlay/window_scaling.h"

#include <QPainter>
#include <QtGlobal>
#include <algorithm>

namespace velodial {
namespace {

// The picture column (or row) that scaled column `at` shows, for a picture
// `from` pixels across scaled to `to`.
qint64 sampled(qint64 at, qint64 from, qint64 to) { return ((2 * at + 1) * from) / (2 * to); }

}  // namespace

// A 400 x 300 picture in a 1000 x 600 window gives 800 x 600.
QSize fitted_size(QSize picture, QSize window) {
  if (picture.isEmpty() || window.isEmpty()) return {};
  return picture.scaled(window, Qt::KeepAspectRatio);
}

void scale_part(const PicturePart& source, QImage& target, QPoint target_at, QSize scaled,
                QRect area) {
  const qint64 W = source.size.width();
  const qint64 H = source.size.height();
  const qint64 w = scaled.width();
  const qint64 h = scaled.height();
  // The source column of each target column is stepped along as a quotient
  // and remainder of the one sampled() gives: no division per pixel. A step
  // of one target column moves W / w source columns, and one more whenever
  // the remainder overflows.
  const qint64 first = (2 * static_cast<qint64>(area.left()) + 1) * W;
  const qint64 step = W / w;
  const qint64 step_rest = (2 * W) % (2 * w);
  const int source_x = source.at.x();
  const int source_y = source.at.y();
  const int columns = area.width();
  for (int y = area.top(); y <= area.bottom(); ++y) {
    const auto sy = static_cast<int>(sampled(y, H, h));
    const auto* from = reinterpret_cast<const quint32*>(source.pixels.constScanLine(sy - source_y));
    auto* to = reinterpret_cast<quint32*>(target.scanLine(y - target_at.y())) +
               (area.left() - target_at.x());
    // Counted from the part's own left edge, since `from` starts at picture column source.at.x().
    qint64 sx = first / (2 * w) - source_x;
    qint64 rest = first % (2 * w);
    for (int i = 0; i < columns; ++i) {
      to[i] = from[sx];
      sx += step;
      rest += step_rest;
      // Both remainders stay below 2w, so one subtraction is enough. For W = 5 and w = 3, sx and
      // rest start at 0 and 5 and step by 1 and 4, which reads columns 0, 2 and 4.
      if (rest >= 2 * w) {
        rest -= 2 * w;
        ++sx;
      }
    }
  }
}

void scale_area(const QImage& source, QImage& target, QSize scaled, QRect area) {
  // Clipping gives scale_part the bounds it relies on; an empty `scaled` ends here too, before it
  // could become a divisor.
  area &= QRect(QPoint(0, 0), scaled) & target.rect();
  if (area.isEmpty() || source.isNull()) return;
  scale_part({source, QPoint(0, 0), source.size()}, target, QPoint(0, 0), scaled, area);
}

// Mapping the corners is enough because sampled() never decreases; `scaled` must not be empty.
QRect sampled_area(QRect area, QSize picture, QSize scaled) {
  const qint64 W = picture.width();
  const qint64 H = picture.height();
  const qint64 w = scaled.width();
  const qint64 h = scaled.height();
  return QRect(QPoint(static_cast<int>(sampled(area.left(), W, w)),
                      static_cast<int>(sampled(area.top(), H, h))),
               QPoint(static_cast<int>(sampled(area.right(), W, w)),
                      static_cast<int>(sampled(area.bottom(), H, h))));
}

QRect showing_area(QRect area, QSize picture, QSize scaled) {
  if (area.isEmpty() || scaled.isEmpty() || picture.isEmpty()) return {};
  const qint64 W = picture.width();
  const qint64 H = picture.height();
  const qint64 w = scaled.width();
  const qint64 h = scaled.height();
  // Columns 10 to 19 of a picture 100 wide, scaled to 50, give x0 = 4 and an exclusive x1 = 11,
  // around the exact 5 to 9.
  const qint64 x0 = std::max<qint64>(0, area.left() * w / W - 1);
  const qint64 y0 = std::max<qint64>(0, area.top() * h / H - 1);
  const qint64 x1 = std::min<qint64>(w, ((area.right() + 1) * w + W - 1) / W + 1);
  const qint64 y1 = std::min<qint64>(h, ((area.bottom() + 1) * h + H - 1) / H + 1);
  if (x1 <= x0 || y1 <= y0) return {};
  return QRect(static_cast<int>(x0), static_cast<int>(y0), static_cast<int>(x1 - x0),
               static_cast<int>(y1 - y0));
}

void draw_scaled_to_window(QPainter& painter, const QImage& picture, QSize window_size) {
  const QSize target = fitted_size(picture.size(), window_size);
  // A very flat picture ends here as well: 1000 x 1 in a 10 x 10 window rounds to height 0.
  if (target.isEmpty()) return;
  if (target == picture.size()) {
    painter.drawImage(QPoint(0, 0), picture);
    return;
  }
  QImage scaled(target, QImage::Format_ARGB32_Premultiplied);
  // Pixels are copied raw, so the source must first have the target's format.
  scale_area(picture.convertToFormat(QImage::Format_ARGB32_Premultiplied), scaled, target,
             scaled.rect());
  painter.drawImage(QPoint(0, 0), scaled);
}

}  // namespace velodial
