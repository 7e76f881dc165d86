// The warning lamp and the rev light bar, lit and dark.

#include <QLinearGradient>
#include <QPen>
#include <QPolygonF>
#include <QRadialGradient>
#include <QVector>

#include "painting.h"
#include "parts.h"
#include "pictures.h"

namespace skingen {

// Paints a lamp with its top-left corner at x, y as nested discs: with a size of 40 the metal has
// radius 19.5, the dark ring 16.5 and the lens 14.5. The sign and the highlight use fixed pixel
// sizes, so they don't follow a change of kLampSize.
void draw_lamp_at(QPainter& p, double x, double y, bool lit) {
  p.save();
  const QPointF c(x + kLampSize / 2.0, y + kLampSize / 2.0);
  // The half pixel keeps the antialiased edge inside the picture.
  const double rim = kLampSize / 2.0 - 0.5;
  QLinearGradient metal(c - QPointF(rim, rim), c + QPointF(rim, rim));
  metal.setColorAt(0, QColor(150, 154, 162));
  metal.setColorAt(1, QColor(34, 35, 40));
  p.setPen(Qt::NoPen);
  p.setBrush(metal);
  p.drawEllipse(c, rim, rim);
  p.setBrush(QColor(6, 6, 7));
  p.drawEllipse(c, rim - 3, rim - 3);
  const double lens = rim - 5;
  // The bright centre sits up and to the left, as if lit from there; beyond 1.3 lens radii the
  // gradient holds its last colour, which covers the far lower right edge.
  QRadialGradient glass(c - QPointF(lens * 0.3, lens * 0.35), lens * 1.3);
  if (lit) {
    glass.setColorAt(0, QColor(255, 240, 190));
    glass.setColorAt(0.35, QColor(255, 186, 40));
    glass.setColorAt(1, QColor(210, 110, 0));
  } else {
    glass.setColorAt(0, QColor(120, 90, 40));
    glass.setColorAt(0.4, QColor(70, 48, 14));
    glass.setColorAt(1, QColor(34, 22, 6));
  }
  p.setBrush(glass);
  p.drawEllipse(c, lens, lens);
  // The warning sign on the lens.
  const QPolygonF sign(
      QVector<QPointF>{c + QPointF(0, -9), c + QPointF(9.5, 7.5), c + QPointF(-9.5, 7.5)});
  const QColor ink = lit ? QColor(40, 20, 0, 230) : QColor(20, 12, 2, 200);
  p.setPen(QPen(ink, 2.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  p.setBrush(Qt::NoBrush);
  p.drawPolygon(sign);
  p.drawLine(c + QPointF(0, -3), c + QPointF(0, 2));
  p.setPen(Qt::NoPen);
  p.setBrush(ink);
  p.drawEllipse(c + QPointF(0, 4.8), 1.3, 1.3);
  // Specular spot.
  p.setBrush(QColor(255, 255, 255, lit ? 150 : 60));
  p.drawEllipse(c + QPointF(-lens * 0.42, -lens * 0.45), 2.6, 1.8);
  p.restore();
}

void draw_rev_at(QPainter& p, double x, double y, bool lit) {
  p.save();
  const QRectF body(x, y, kRevWidth, kRevHeight);
  QLinearGradient housing(body.topLeft(), body.bottomLeft());
  housing.setColorAt(0, QColor(60, 62, 68));
  housing.setColorAt(0.15, QColor(16, 16, 18));
  housing.setColorAt(1, QColor(4, 4, 5));
  p.setPen(Qt::NoPen);
  p.setBrush(housing);
  p.drawRoundedRect(body, 9, 9);
  constexpr int leds = 7;
  // The first and last centres lie 14 pixels from the ends: (240 - 28) / 6 gives about 35.3
  // between neighbours. At least two LEDs are needed for the division.
  const double spacing = (kRevWidth - 28.0) / (leds - 1);
  for (int k = 0; k < leds; ++k) {
    const QPointF c(x + 14 + k * spacing, y + kRevHeight / 2.0);
    // The glow goes under its LED. It is 12 high each way to stay within the 28-pixel housing, and
    // 15 wide each way, so neighbouring glows don't meet.
    if (lit) {
      QRadialGradient glow(c, 15);
      glow.setColorAt(0, QColor(255, 60, 40, 200));
      glow.setColorAt(1, QColor(255, 30, 20, 0));
      p.setBrush(glow);
      p.drawEllipse(c, 15, 12);
    }
    QRadialGradient led(c - QPointF(2.5, 3), 10);
    if (lit) {
      led.setColorAt(0, QColor(255, 235, 220));
      led.setColorAt(0.35, QColor(255, 70, 50));
      led.setColorAt(1, QColor(200, 20, 10));
    } else {
      led.setColorAt(0, QColor(110, 40, 36));
      led.setColorAt(0.4, QColor(60, 12, 10));
      led.setColorAt(1, QColor(30, 5, 4));
    }
    p.setBrush(led);
    p.drawEllipse(c, 8, 8);
    p.setBrush(QColor(255, 255, 255, lit ? 170 : 50));
    p.drawEllipse(c + QPointF(-3, -3.5), 2.2, 1.5);
  }
  p.restore();
}

// Uses the same routine as a placed light bar, at the origin of a transparent picture, so both
// have identical geometry and the picture can be laid exactly over a bar painted elsewhere.
QImage draw_rev_light(bool lit) {
  QImage image = blank(kRevWidth, kRevHeight);
  QPainter p(&image);
  smooth(p);
  draw_rev_at(p, 0, 0, lit);
  return image;
}

QImage draw_lamp(bool lit) {
  QImage image = blank(kLampSize, kLampSize);
  QPainter p(&image);
  smooth(p);
  draw_lamp_at(p, 0, 0, lit);
  return image;
}

}  // namespace skingen
