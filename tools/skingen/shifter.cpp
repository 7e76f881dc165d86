// The H-pattern shifter: its plate with the lever in each gate.

#include <QPainterPath>
#include <QPen>
#include <QRadialGradient>
#include <array>
#include <cstdint>

#include "painting.h"
#include "parts.h"
#include "pictures.h"

namespace skingen {
namespace {

// Small deterministic generator, so the skin comes out the same every run.
class Rng {
 public:
  // Zero is replaced because the xorshift steps in next() would map a zero state to zero forever.
  explicit Rng(std::uint32_t seed) : state_(seed ? seed : 1u) {}
  std::uint32_t next() {
    state_ ^= state_ << 13;
    state_ ^= state_ >> 17;
    state_ ^= state_ << 5;
    return state_;
  }
  // Uniform in [0, 1).
  double uniform() { return (next() >> 8) / 16777216.0; }

 private:
  std::uint32_t state_;
};

// H-gate geometry inside the shifter plate.
constexpr std::array<double, 3> kGateColumns{48, 100, 152};
constexpr double kGateTop = 46;
constexpr double kGateBottom = 204;
// Halfway between top and bottom: (46 + 204) / 2 = 125. Move it along with them to keep the
// crossbar centred.
constexpr double kGateMiddle = 125;

// Odd gears sit at the top and even ones at the bottom, two to a column: gear 4 gives column (4 -
// 1) / 2 = 1, so the point (100, 194). Valid for 1 to 6 only; neutral has to be handled by the
// caller, since 0 would land on gear 2's spot.
QPointF gate_end(int gear) {
  const double x = kGateColumns[static_cast<std::size_t>((gear - 1) / 2)];
  return {x, gear % 2 == 1 ? kGateTop + 10 : kGateBottom - 10};
}

}  // namespace

void draw_shifter_at(QPainter& p, double x, double y, int gear) {
  p.save();
  p.translate(x, y);
  const QRectF plate(0, 0, kShifterWidth, kShifterHeight);
  // Brushed plate: each row its own shade, like the grain of the brush.
  QImage brushed(kShifterWidth, kShifterHeight, QImage::Format_ARGB32_Premultiplied);
  // Seeded afresh on each call, so the grain is identical for every gear and only the knob and the
  // lit number differ between pictures.
  Rng rng(0x5eed);
  for (int row = 0; row < kShifterHeight; ++row) {
    const double t = static_cast<double>(row) / kShifterHeight;
    // One random draw per row keeps the grain horizontal. The shade falls from 78 to about 48 down
    // the plate, plus up to 10 of noise, so v + 6 stays well inside a byte.
    const int v = static_cast<int>(78 - 30 * t + 10 * rng.uniform());
    auto* line = reinterpret_cast<QRgb*>(brushed.scanLine(row));
    for (int col = 0; col < kShifterWidth; ++col) line[col] = qRgb(v, v + 2, v + 6);
  }
  QPainterPath plate_path;
  plate_path.addRoundedRect(plate, 14, 14);
  p.setClipPath(plate_path);
  p.drawImage(0, 0, brushed);
  // This also switches off any clip the caller had set, until restore() brings it back.
  p.setClipping(false);
  p.setPen(QPen(QColor(10, 10, 12), 2));
  p.setBrush(Qt::NoBrush);
  p.drawRoundedRect(plate.adjusted(1, 1, -1, -1), 13, 13);
  p.setPen(QPen(QColor(160, 164, 172, 120), 1));
  p.drawRoundedRect(plate.adjusted(3, 3, -3, -3), 11, 11);
  // Corner screws.
  for (QPointF s :
       {QPointF(16, 16), QPointF(kShifterWidth - 16.0, 16), QPointF(16, kShifterHeight - 16.0),
        QPointF(kShifterWidth - 16.0, kShifterHeight - 16.0)}) {
    draw_bolt(p, s);
  }

  // The gate slot.
  QPainterPath slot;
  for (double cx : kGateColumns) {
    slot.moveTo(cx, kGateTop);
    slot.lineTo(cx, kGateBottom);
  }
  slot.moveTo(kGateColumns.front(), kGateMiddle);
  slot.lineTo(kGateColumns.back(), kGateMiddle);
  // The slot is bare centre lines, so its width comes from the pen. The wider, offset light stroke
  // must come first: the dark one then covers all but a thin rim.
  p.setPen(QPen(QColor(150, 154, 162, 140), 22, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  p.drawPath(slot.translated(0.8, 1.2));
  p.setPen(QPen(QColor(3, 3, 4), 20, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  p.drawPath(slot);
  p.setPen(QPen(QColor(24, 24, 28), 8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  p.drawPath(slot.translated(0, 2));

  // Gear numbers at the slot ends; the engaged one lights up.
  for (int g = 1; g <= 6; ++g) {
    const double cx = kGateColumns[static_cast<std::size_t>((g - 1) / 2)];
    const double ny = g % 2 == 1 ? kGateTop - 26 : kGateBottom + 26;
    centred_text(p, QPointF(cx, ny), QString::number(g), font(18),
                 g == gear ? kAccent : QColor(200, 204, 212));
  }

  // The lever's knob, seen from above, with its shadow on the plate.
  const QPointF knob = gear == 0 ? QPointF(kGateColumns[1], kGateMiddle) : gate_end(gear);
  // The gradient's radius equals the ellipse's, so the shadow fades to nothing exactly at its
  // edge.
  QRadialGradient shadow(knob + QPointF(5, 8), 30);
  shadow.setColorAt(0.5, QColor(0, 0, 0, 170));
  shadow.setColorAt(1, QColor(0, 0, 0, 0));
  p.setPen(Qt::NoPen);
  p.setBrush(shadow);
  p.drawEllipse(knob + QPointF(5, 8), 30, 30);
  QRadialGradient ball(knob + QPointF(-8, -9), 34);
  ball.setColorAt(0, QColor(150, 154, 166));
  ball.setColorAt(0.25, QColor(52, 54, 62));
  ball.setColorAt(0.8, QColor(14, 14, 17));
  ball.setColorAt(1, QColor(4, 4, 5));
  p.setBrush(ball);
  p.drawEllipse(knob, 23, 23);
  // Without clearing the brush, the accent ring would be filled and hide the middle of the ball.
  p.setBrush(Qt::NoBrush);
  p.setPen(QPen(kAccent, 2.2));
  p.drawEllipse(knob, 15, 15);
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(255, 255, 255, 150));
  p.drawEllipse(knob + QPointF(-9, -10), 5, 3.5);
  p.restore();
}

// Drawn at the origin of a plate-sized picture, so the area outside the rounded corners stays
// unpainted.
QImage draw_shifter(int gear) {
  QImage image = blank(kShifterWidth, kShifterHeight);
  QPainter p(&image);
  smooth(p);
  draw_shifter_at(p, 0, 0, gear);
  return image;
}

}  // namespace skingen
