// The cockpit body: the carbon panel with its cowl, and everything that
// neither moves nor lights up, assembled from the other families' parts.

#include <QLinearGradient>
#include <QPainterPath>
#include <QPen>
#include <algorithm>
#include <cmath>

#include "painting.h"
#include "parts.h"
#include "pictures.h"

namespace skingen {
namespace {

// Top edge of the instrument panel: low in the middle, rising toward the
// cockpit sides, with a hood over the tachometer that carries the rev light.
double panel_top(double x) {
  const double dx = (x - kTachometer.cx) / 800.0;
  double y = 600.0 - 130.0 * dx * dx * dx * dx;
  const double from_centre = std::abs(x - kTachometer.cx);
  double hood = 0;
  if (from_centre < 170) {
    hood = 1;
  } else if (from_centre < 330) {
    const double t = (from_centre - 170) / 160.0;
    hood = 0.5 + 0.5 * std::cos(t * kPi);
  }
  return y - 72.0 * hood;
}

QPainterPath panel_shape(double inset = 0) {
  QPainterPath path;
  path.moveTo(0, kCockpitHeight);
  for (int x = 0; x <= kCockpitWidth; x += 2) path.lineTo(x, panel_top(x) + inset);
  path.lineTo(kCockpitWidth, kCockpitHeight);
  path.closeSubpath();
  return path;
}

// A twill carbon weave whose light only changes from row to row, so that the
// rows repeat and the picture stays small on disk.
QImage carbon_weave() {
  QImage weave(kCockpitWidth, kCockpitHeight, QImage::Format_ARGB32_Premultiplied);
  constexpr int cell = 7;
  for (int y = 0; y < kCockpitHeight; ++y) {
    auto* line = reinterpret_cast<QRgb*>(weave.scanLine(y));
    // Lighter under the cowl, darker toward the driver's knees.
    const double depth = std::clamp((y - 480.0) / 520.0, 0.0, 1.0);
    const double base = 31.0 - 14.0 * depth;
    const double amp = 10.0 - 4.0 * depth;
    for (int x = 0; x < kCockpitWidth; ++x) {
      const int i = x / cell;
      const int j = y / cell;
      const bool along = ((i - j) % 4 + 4) % 4 < 2;
      const double t = ((along ? y : x) % cell + 0.5) / cell;
      const double shade = std::sin(kPi * t);
      const double v = base + amp * (along ? shade : 0.55 * shade);
      const int g = static_cast<int>(v);
      line[x] = qRgb(g, g + 1, g + 4);
    }
  }
  return weave;
}

void draw_panel(QPainter& p) {
  const QPainterPath shape = panel_shape();
  p.save();
  p.setClipPath(shape);
  p.drawImage(0, 0, carbon_weave());

  // The cowl throws a shadow on the panel below its rim.
  for (int k = 0; k < 24; ++k) {
    p.setPen(QPen(QColor(0, 0, 0, 10), 2.0));
    p.setBrush(Qt::NoBrush);
    p.drawPath(panel_shape(6 + k * 1.5));
  }
  // Darker corners at the bottom, where the legs go.
  QLinearGradient bottom(0, 900, 0, kCockpitHeight);
  bottom.setColorAt(0, QColor(0, 0, 0, 0));
  bottom.setColorAt(1, QColor(0, 0, 0, 120));
  p.fillRect(QRect(0, 900, kCockpitWidth, 100), bottom);
  p.restore();

  // The padded cowl rim: dark rubber with a highlight on its crown.
  p.setBrush(Qt::NoBrush);
  p.setPen(QPen(QColor(8, 8, 10), 16, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  p.drawPath(panel_shape(6));
  p.setPen(QPen(QColor(44, 46, 52), 6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  p.drawPath(panel_shape(3));
  p.setPen(QPen(QColor(120, 124, 134, 150), 1.6));
  p.drawPath(panel_shape(1.5));
  // Stitching just below the rim.
  QPen stitch(QColor(150, 60, 40, 170), 1.6, Qt::CustomDashLine, Qt::FlatCap);
  stitch.setDashPattern({4, 3});
  p.setPen(stitch);
  p.drawPath(panel_shape(19));
}

}  // namespace

QImage draw_cockpit() {
  QImage image = blank(kCockpitWidth, kCockpitHeight);
  QPainter p(&image);
  smooth(p);
  draw_panel(p);

  for (QPointF bolt : {QPointF(60, 600), QPointF(kCockpitWidth - 60.0, 600), QPointF(640, 975),
                       QPointF(960, 975), QPointF(335, 870), QPointF(1265, 870)}) {
    draw_bolt(p, bolt);
  }

  draw_tachometer_face(p);
  draw_boost_face(p);
  draw_temperature_face(p);
  draw_fuel_face(p);

  // LCDs: speed in the open bottom of the tachometer, gear above the shifter.
  draw_lcd_window(p, QRectF(kSpeedX, kSpeedY, 3 * kGlyphWidth, kGlyphHeight));
  for (int k = 0; k < 3; ++k) draw_glyph(p, kSpeedX + k * kGlyphWidth, kSpeedY, -1);
  draw_lcd_window(p, QRectF(kGearX, kGearY, kGlyphWidth, kGlyphHeight));
  draw_glyph(p, kGearX, kGearY, -1);
  centred_text(p, QPointF(kGearX - 42, kGearY + kGlyphHeight / 2.0), "GEAR", font(15), kDimInk, 2);

  // Warning lamps, dark; the rev light bar on the hood, dark.
  draw_lamp_at(p, kFuelLampX, kFuelLampY, false);
  draw_lamp_at(p, kTempLampX, kTempLampY, false);
  draw_rev_at(p, kRevX, kRevY, false);

  for (const Dial* d : {&kTachometer, &kBoost, &kTemperature, &kFuel}) {
    draw_glass(p, d->cx, d->cy, d->face_radius);
  }

  // Anti-roll bar graphs.
  const QFont small = font(13);
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(0, 0, 0, 150));
  p.drawRoundedRect(QRectF(kFrontBarX - 12, kFrontBarY - 34, kBarWidth + 24, 130), 10, 10);
  centred_text(p, QPointF(kFrontBarX + kBarWidth / 2.0, kFrontBarY - 16), "FRONT ANTI-ROLL BAR",
               small, kDimInk, 1.5);
  draw_bar_at(p, kFrontBarX, kFrontBarY, 0);
  centred_text(p, QPointF(kRearBarX + kBarWidth / 2.0, kRearBarY - 16), "REAR ANTI-ROLL BAR", small,
               kDimInk, 1.5);
  draw_bar_at(p, kRearBarX, kRearBarY, 0);
  const QFont tiny = font(11, QFont::Normal);
  centred_text(p, QPointF(kFrontBarX + 8, kRearBarY + kBarHeight + 12), "SOFT", tiny, kDimInk);
  centred_text(p, QPointF(kFrontBarX + kBarWidth - 10, kRearBarY + kBarHeight + 12), "STIFF", tiny,
               kDimInk);

  // Knob rings.
  draw_knob_ring(p, kBrakeBias, -1, 7, true, "BRAKE BIAS", 104);
  draw_knob_ring(p, kBoostKnob, 1, 9, false, "BOOST SETTING", -108);

  // The shifter in neutral: a misread gear leaves it showing like this.
  QRectF boot(kShifterX - 10, kShifterY - 10, kShifterWidth + 20, kShifterHeight + 20);
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(0, 0, 0, 170));
  p.drawRoundedRect(boot.translated(0, 5), 18, 18);
  draw_shifter_at(p, kShifterX, kShifterY, 0);
  return image;
}

}  // namespace skingen
