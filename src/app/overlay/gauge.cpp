#include "app/overlay/gauge.h"

#include <QPainter>
#include <QRect>
#include <QRectF>
#include <QString>
#include <algorithm>

#include "app/overlay/picture_file.h"
#include "core/console.h"

namespace velodial {

Gauge::Gauge(const std::filesystem::path& needle_image_path, Point pivot_, Point gauge_center_,
             const GaugeScale& scale_, const std::filesystem::path& dir)
    : pivot(pivot_), gauge_center(gauge_center_), scale(scale_) {
  QString error;
  needle_image = read_picture(dir / needle_image_path, needle_image_path, error);
  if (needle_image.isNull()) say("Failed to load needle image from " + needle_image_path.string());
}

double Gauge::angle(double value) const { return gauge_angle(scale, value); }

QTransform Gauge::turn(double value) const {
  // Qt's rotate turns clockwise on screen for positive angles; ours turn
  // counter-clockwise, hence the minus.
  QTransform turn;
  turn.translate(pivot.x, pivot.y);
  turn.rotate(-angle(value));
  turn.translate(-pivot.x, -pivot.y);
  return turn;
}

QImage Gauge::rotate_needle(double value) const {
  if (needle_image.isNull()) return needle_image;
  return needle_image.transformed(turn(value), Qt::FastTransformation);
}

QSize Gauge::rotate_needle_into(double value, QImage& buffer) const {
  if (needle_image.isNull()) return {};
  // The transformation and the size that rotate_needle's transformed() uses:
  // the turned needle moved to the top-left corner of its bounding box.
  const QTransform onto =
      QImage::trueMatrix(turn(value), needle_image.width(), needle_image.height());
  const QSize size = onto.mapRect(QRectF(needle_image.rect())).toAlignedRect().size();
  if (buffer.width() < size.width() || buffer.height() < size.height() ||
      buffer.format() != QImage::Format_ARGB32_Premultiplied) {
    buffer = QImage(std::max(buffer.width(), size.width()),
                    std::max(buffer.height(), size.height()), QImage::Format_ARGB32_Premultiplied);
  }
  QPainter painter(&buffer);
  painter.setCompositionMode(QPainter::CompositionMode_Source);
  painter.fillRect(QRect(QPoint(0, 0), size), Qt::transparent);
  painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
  painter.setClipRect(QRect(QPoint(0, 0), size));
  painter.setTransform(onto);
  painter.drawImage(QPoint(0, 0), needle_image);
  return size;
}

Point Gauge::placement(QSize turned) const {
  return centred_top_left(gauge_center, turned.width(), turned.height());
}

const NeedleCache::Turned& NeedleCache::turned(const Gauge& gauge, double value) {
  const double a = gauge.angle(value);
  ++calls_;
  Kept* oldest = &kept_[0];
  for (Kept& kept : kept_) {
    if (kept.angle == a) {
      kept.used = calls_;
      return kept.turned;
    }
    if (kept.used < oldest->used) oldest = &kept;
  }
  // The oldest angle's picture is turned anew in its own buffer, which grows
  // to the largest turned size and then serves every angle.
  oldest->turned.size = gauge.rotate_needle_into(value, oldest->buffer);
  oldest->turned.pixels = oldest->turned.size.isEmpty() ? nullptr : &oldest->buffer;
  // The spans grow with the buffer, and like it only the first few times.
  if (oldest->rows.size() < static_cast<std::size_t>(oldest->buffer.height())) {
    oldest->rows.resize(static_cast<std::size_t>(oldest->buffer.height()));
  }
  find_visible_rows(oldest->buffer, oldest->turned.size, oldest->rows.data());
  oldest->turned.rows = oldest->rows.data();
  oldest->turned.key = ++turns_;
  oldest->angle = a;
  oldest->used = calls_;
  return oldest->turned;
}

bool NeedleCache::holds(qint64 key) const {
  for (const Kept& kept : kept_) {
    if (kept.angle && kept.turned.key == key) return true;
  }
  return false;
}

}  // namespace velodial
