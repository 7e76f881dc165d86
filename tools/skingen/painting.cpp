/*
 * Small drawing helpers shared by the picture code: an empty canvas, painter quality settings,
 * fonts and centred text, dial geometry and a bolt head. They keep no state of their own; those
 * that take a painter change its settings and don't restore them.
 */
#include "painting.h"

#include <QFontMetricsF>
#include <QLinearGradient>
#include <QPolygonF>
#include <QRadialGradient>
#include <cmath>

namespace skingen {

// The fill is needed because a new QImage has undefined pixels.
QImage blank(int width, int height) {
  QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  return image;
}

void smooth(QPainter& p) {
  p.setRenderHint(QPainter::Antialiasing);
  p.setRenderHint(QPainter::TextAntialiasing);
  p.setRenderHint(QPainter::SmoothPixmapTransform);
}

QColor with_alpha(QColor c, int alpha) {
  c.setAlpha(alpha);
  return c;
}

QFont font(int pixel_size, int weight, bool condensed) {
  QFont f(condensed ? "DejaVu Sans Condensed" : "DejaVu Sans");
  f.setPixelSize(pixel_size);
  f.setWeight(weight);
  f.setStyleStrategy(QFont::PreferAntialias);
  f.setHintingPreference(QFont::PreferNoHinting);
  return f;
}

void centred_text(QPainter& p, QPointF centre, const QString& text, const QFont& f,
                  const QColor& colour, double letter_spacing) {
  QFont spaced = f;
  if (letter_spacing != 0) spaced.setLetterSpacing(QFont::AbsoluteSpacing, letter_spacing);
  const QFontMetricsF m(spaced);
  const QRectF tight = m.tightBoundingRect(text);
  // Letter spacing is also added after the last character, so one is taken off: five letters
  // spaced by 2 gain 10 in advance but only 8 visibly.
  const double width = m.horizontalAdvance(text) - letter_spacing;
  p.setFont(spaced);
  p.setPen(colour);
  p.drawText(QPointF(centre.x() - width / 2.0, centre.y() - tight.center().y()), text);
}

// Angle 0 points up and positive angles turn counter-clockwise, as in overlay.ini: 90 gives (cx -
// radius, cy), the left side.
QPointF on_dial(double cx, double cy, double radius, double angle_deg) {
  const double a = angle_deg * kPi / 180.0;
  return {cx - radius * std::sin(a), cy - radius * std::cos(a)};
}

void draw_bolt(QPainter& p, QPointF c) {
  QRadialGradient shadow(c + QPointF(1.5, 2.5), 11);
  shadow.setColorAt(0, QColor(0, 0, 0, 160));
  shadow.setColorAt(1, QColor(0, 0, 0, 0));
  p.setPen(Qt::NoPen);
  p.setBrush(shadow);
  p.drawEllipse(c + QPointF(1.5, 2.5), 11, 11);
  QLinearGradient metal(c - QPointF(7, 7), c + QPointF(7, 7));
  metal.setColorAt(0, QColor(170, 174, 182));
  metal.setColorAt(1, QColor(60, 62, 68));
  p.setBrush(metal);
  p.drawEllipse(c, 7.5, 7.5);
  QPolygonF hex;
  for (int k = 0; k < 6; ++k) {
    const double a = kPi / 6 + k * kPi / 3;
    hex << c + QPointF(3.6 * std::cos(a), 3.6 * std::sin(a));
  }
  p.setBrush(QColor(28, 29, 32));
  p.drawPolygon(hex);
}

}  // namespace skingen
