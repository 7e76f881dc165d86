// The dials: the faces painted on the cockpit body, the needles and the knobs.

#include <QConicalGradient>
#include <QLinearGradient>
#include <QPainterPath>
#include <QPolygonF>
#include <QRadialGradient>
#include <algorithm>
#include <array>
#include <cmath>
#include <utility>

#include "painting.h"
#include "parts.h"
#include "pictures.h"

namespace skingen {
namespace {

// Paints from the outside in: each disc covers the middle of the one before, which leaves the
// shadow and the ring showing as rims. The order of the steps therefore matters.
void draw_bezel(QPainter& p, double cx, double cy, double face_r, double bezel_r) {
  const QPointF c(cx, cy);
  p.setPen(Qt::NoPen);
  // Soft shadow on the panel.
  QRadialGradient shadow(c + QPointF(0, 6), bezel_r + 14);
  // Gradient stops are fractions of the gradient's radius. With a bezel_r of 86 that radius is 100
  // and the fade starts at 0.82, just under the ring's edge, so the ring hides the darkest part.
  shadow.setColorAt(bezel_r / (bezel_r + 14) - 0.04, QColor(0, 0, 0, 200));
  shadow.setColorAt(1, QColor(0, 0, 0, 0));
  p.setBrush(shadow);
  p.drawEllipse(c + QPointF(0, 6), bezel_r + 14, bezel_r + 14);

  // Turned aluminium ring: a conical gradient gives the machined sheen.
  QConicalGradient ring(c, 30);
  // The first and last colours are equal, so that no seam shows where the sweep closes on itself.
  const std::array<std::pair<double, QColor>, 9> stops{{
      {0.00, QColor(210, 214, 222)},
      {0.12, QColor(96, 100, 108)},
      {0.25, QColor(180, 184, 192)},
      {0.38, QColor(72, 75, 82)},
      {0.50, QColor(200, 204, 212)},
      {0.62, QColor(84, 88, 96)},
      {0.75, QColor(170, 174, 182)},
      {0.88, QColor(70, 72, 78)},
      {1.00, QColor(210, 214, 222)},
  }};
  for (const auto& [at, colour] : stops) ring.setColorAt(at, colour);
  p.setBrush(ring);
  p.drawEllipse(c, bezel_r, bezel_r);
  // Bevels: a dark outer edge and a shadowed inner step down to the face.
  p.setBrush(Qt::NoBrush);
  p.setPen(QPen(QColor(10, 10, 12), 2.0));
  p.drawEllipse(c, bezel_r - 1, bezel_r - 1);
  QLinearGradient lip(cx, cy - face_r, cx, cy + face_r);
  lip.setColorAt(0, QColor(8, 8, 10));
  lip.setColorAt(1, QColor(60, 62, 68));
  // A pen paints half its width to either side of its line: 5 wide at face_r + 2.5, it fills
  // exactly the step from face_r to face_r + 5.
  p.setPen(QPen(QBrush(lip), 5.0));
  p.drawEllipse(c, face_r + 2.5, face_r + 2.5);

  // The face: near black, slightly lighter in the middle.
  QRadialGradient face(c + QPointF(0, -face_r * 0.25), face_r * 1.1);
  face.setColorAt(0, QColor(34, 37, 43));
  face.setColorAt(0.7, QColor(18, 20, 24));
  face.setColorAt(1, QColor(9, 10, 12));
  p.setPen(Qt::NoPen);
  p.setBrush(face);
  p.drawEllipse(c, face_r, face_r);
  // A shadow ring just inside the bezel, as if the face sits in a well.
  QRadialGradient well(c, face_r);
  well.setColorAt(0.86, QColor(0, 0, 0, 0));
  well.setColorAt(1, QColor(0, 0, 0, 150));
  p.setBrush(well);
  p.drawEllipse(c, face_r, face_r);
}

// How one mark looks: it runs from `inner` to `outer`, both measured from the dial's centre.
struct TickStyle {
  double inner;
  double outer;
  double width;
  QColor colour;
};

// Marks, numbers and zones all take their angle from the dial's scale through gauge_angle, so they
// stay in line with each other when the scale changes. The flat cap ends the mark exactly at its
// two radii.
void tick(QPainter& p, const Dial& d, double value, const TickStyle& s) {
  const double a = velodial::gauge_angle(d.scale, value);
  p.setPen(QPen(s.colour, s.width, Qt::SolidLine, Qt::FlatCap));
  p.drawLine(on_dial(d.cx, d.cy, s.inner, a), on_dial(d.cx, d.cy, s.outer, a));
}

void number(QPainter& p, const Dial& d, double value, double radius, const QString& text,
            const QFont& f, const QColor& colour) {
  centred_text(p, on_dial(d.cx, d.cy, radius, velodial::gauge_angle(d.scale, value)), text, f,
               colour);
}

// A coloured band along the scale between two values.
void zone(QPainter& p, const Dial& d, double from, double to, double inner, double outer,
          const QColor& colour) {
  // The outline runs along the outer edge from `from` to `to` and returns along the inner edge, so
  // that it does not cross itself. The steps are even in value, not in angle, so each point lies
  // where a mark of that value would: from 9000 to 10000 they are 15.625 apart.
  QPolygonF band;
  constexpr int steps = 64;
  for (int k = 0; k <= steps; ++k) {
    const double v = from + (to - from) * k / steps;
    band << on_dial(d.cx, d.cy, outer, velodial::gauge_angle(d.scale, v));
  }
  for (int k = steps; k >= 0; --k) {
    const double v = from + (to - from) * k / steps;
    band << on_dial(d.cx, d.cy, inner, velodial::gauge_angle(d.scale, v));
  }
  p.setPen(Qt::NoPen);
  p.setBrush(colour);
  p.drawPolygon(band);
}

}  // namespace

// The shine is what remains of the face after a slightly larger circle, moved right and down, is
// cut out of it: a crescent at the upper left, about a quarter of the radius at its widest. It
// goes over a finished face, because it is meant to lie on top of the marks and lettering.
void draw_glass(QPainter& p, double cx, double cy, double face_r) {
  QPainterPath face;
  face.addEllipse(QPointF(cx, cy), face_r, face_r);
  QPainterPath cut;
  cut.addEllipse(QPointF(cx + face_r * 0.18, cy + face_r * 0.22), face_r * 1.02, face_r * 1.02);
  const QPainterPath crescent = face.subtracted(cut);
  QLinearGradient shine(cx - face_r, cy - face_r, cx, cy);
  shine.setColorAt(0, QColor(255, 255, 255, 38));
  shine.setColorAt(1, QColor(255, 255, 255, 0));
  p.setPen(Qt::NoPen);
  p.setBrush(shine);
  p.drawPath(crescent);
}

void draw_tachometer_face(QPainter& p) {
  const Dial& d = kTachometer;
  draw_bezel(p, d.cx, d.cy, d.face_radius, d.bezel_radius);
  const double r = d.face_radius;
  // The zones go first, so that the marks drawn later stay visible on top of them.
  zone(p, d, 9000, 10000, r - 24, r - 6, kRed);
  zone(p, d, 8500, 9000, r - 24, r - 6, with_alpha(kAmber, 200));
  // Compressed low range: a mark every 1000, every 500 above 4000.
  for (int v = 0; v <= 10000; v += 500) {
    if (v < 4000 && v % 1000 != 0) continue;
    const bool major = v % 1000 == 0;
    const QColor c = v >= 9000 ? QColor(255, 220, 215) : kInk;
    tick(p, d, v, major ? TickStyle{r - 30, r - 6, 4.0, c} : TickStyle{r - 18, r - 6, 2.0, c});
  }
  for (int v = 0; v <= 10000; v += 1000) {
    // Below 4000 the numbers come every 2000, because the marks are close together there: the dial
    // reads 0, 2, 4, 5, 6 and so on to 10, and the marks at 1000 and 3000 have no number.
    if (v < 4000 && v % 2000 != 0) continue;
    number(p, d, v, r - 52, QString::number(v / 1000), font(30), v >= 9000 ? kRed : kInk);
  }
  centred_text(p, QPointF(d.cx, d.cy - 72), "RPM", font(20), kDimInk, 3);
  centred_text(p, QPointF(d.cx, d.cy - 50), "x1000", font(15, QFont::Normal), kDimInk, 1);
  centred_text(p, QPointF(d.cx, d.cy + 152), "MPH", font(15), kDimInk, 3);
}

void draw_boost_face(QPainter& p) {
  const Dial& d = kBoost;
  draw_bezel(p, d.cx, d.cy, d.face_radius, d.bezel_radius);
  const double r = d.face_radius;
  zone(p, d, 50, 60, r - 16, r - 4, kRed);
  // A mark every 2 inHg; the long ones, at multiples of 10, are those that get a number below.
  for (int v = 0; v <= 60; v += 2) {
    const bool major = v % 10 == 0;
    const bool mid = v % 5 == 0;
    tick(p, d, v,
         major ? TickStyle{r - 20, r - 4, 3.2, kInk}
               : TickStyle{r - (mid ? 14 : 10), r - 4, mid ? 2.2 : 1.4, kInk});
  }
  for (int v = 0; v <= 60; v += 10) number(p, d, v, r - 36, QString::number(v), font(20), kInk);
  centred_text(p, QPointF(d.cx, d.cy - 42), "BOOST", font(15), kDimInk, 2);
  centred_text(p, QPointF(d.cx, d.cy + 48), "inHg", font(14, QFont::Normal), kDimInk, 1);
}

void draw_temperature_face(QPainter& p) {
  const Dial& d = kTemperature;
  draw_bezel(p, d.cx, d.cy, d.face_radius, d.bezel_radius);
  const double r = d.face_radius;
  zone(p, d, kHighTemp, 250, r - 14, r - 4, kRed);
  for (int v = 0; v <= 250; v += 10) {
    // Below 100 just 0 and 50 are marked; from there on there is a mark every 10 degrees.
    if (v < 100 && v % 50 != 0) continue;
    const bool major = v % 50 == 0;
    tick(p, d, v,
         major ? TickStyle{r - 17, r - 4, 3.0, kInk} : TickStyle{r - 10, r - 4, 1.5, kInk});
  }
  for (int v = 0; v <= 250; v += 50) number(p, d, v, r - 30, QString::number(v), font(15), kInk);
  centred_text(p, QPointF(d.cx, d.cy - 36), "WATER", font(12), kDimInk, 2);
  centred_text(p, QPointF(d.cx, d.cy - 20), QString::fromUtf8("\u00b0F"), font(12, QFont::Normal),
               kDimInk);
}

void draw_fuel_face(QPainter& p) {
  const Dial& d = kFuel;
  draw_bezel(p, d.cx, d.cy, d.face_radius, d.bezel_radius);
  const double r = d.face_radius;
  zone(p, d, 0, kCriticalFuel, r - 16, r - 4, kRed);
  // Starts at the value where the red zone ends, so the two bands meet without a gap.
  zone(p, d, kCriticalFuel, kLowFuel, r - 16, r - 4, kAmber);
  for (int v = 0; v <= 40; v += 2) {
    const bool major = v % 10 == 0;
    tick(p, d, v,
         major ? TickStyle{r - 20, r - 4, 3.2, kInk} : TickStyle{r - 11, r - 4, 1.6, kInk});
  }
  for (int v = 0; v <= 40; v += 10) number(p, d, v, r - 36, QString::number(v), font(20), kInk);
  centred_text(p, QPointF(d.cx, d.cy - 40), "FUEL", font(15), kDimInk, 2);
  centred_text(p, QPointF(d.cx, d.cy + 92), "GAL", font(12, QFont::Normal), kDimInk, 2);
}

// Paints what stays still around a knob: the recess, the scale and the title. The knob itself
// comes from draw_knob. `title_dx` moves the title sideways from the centre, to the left when it
// is negative.
void draw_knob_ring(QPainter& p, const Dial& d, int from, int to, bool dot_first,
                    const QString& title, double title_dx) {
  const QPointF c(d.cx, d.cy);
  QRadialGradient recess(c, d.bezel_radius + 4);
  recess.setColorAt(0.80, QColor(0, 0, 0, 220));
  recess.setColorAt(1, QColor(0, 0, 0, 0));
  p.setPen(Qt::NoPen);
  p.setBrush(recess);
  p.drawEllipse(c, d.bezel_radius + 4, d.bezel_radius + 4);
  p.setBrush(Qt::NoBrush);
  p.setPen(QPen(QColor(70, 74, 82), 1.5));
  p.drawEllipse(c, d.bezel_radius + 1, d.bezel_radius + 1);
  for (int v = from; v <= to; ++v) {
    const double a = velodial::gauge_angle(d.scale, v);
    // With `dot_first` the lowest position gets a dot in place of its mark and number. The brake
    // bias ring runs from -1 to 7, so it shows a dot and then 0 to 7.
    if (dot_first && v == from) {
      p.setPen(Qt::NoPen);
      p.setBrush(kDimInk);
      p.drawEllipse(on_dial(d.cx, d.cy, d.bezel_radius + 16, a), 2.5, 2.5);
      continue;
    }
    tick(p, d, v, TickStyle{d.bezel_radius + 5.0, d.bezel_radius + 11.0, 2.0, kInk});
    number(p, d, v, d.bezel_radius + 20, QString::number(v), font(14), kInk);
  }
  // The title is split at its first space: "BRAKE BIAS" becomes "BRAKE" above "BIAS". A title of
  // one word fills just the upper line.
  centred_text(p, QPointF(d.cx + title_dx, d.cy - 8), title.section(' ', 0, 0), font(13), kDimInk,
               2);
  if (title.contains(' ')) {
    centred_text(p, QPointF(d.cx + title_dx, d.cy + 10), title.section(' ', 1), font(13), kDimInk,
                 2);
  }
}

// Draws the needle pointing straight up, with its pivot at the centre of the picture. The picture
// must be at least twice needle_length high, or the tip is cut off.
QImage draw_needle(const Dial& d) {
  QImage image = blank(d.needle_width, d.needle_height);
  QPainter p(&image);
  smooth(p);
  // From here on the pivot is the origin, and up is negative y.
  p.translate(d.needle_width / 2.0, d.needle_height / 2.0);
  const double base = d.needle_width / 5.0;
  // The lower limit keeps the tip of a narrow needle visible: a width of 40 gives a half-width of
  // 2.5, while widths under 19.2 give 1.2.
  const double tip = std::max(1.2, d.needle_width / 16.0);
  // Goes round from the left of the tail, past the pivot to the tip, and back down the right side.
  // The body is widest at the pivot.
  const QPolygonF body(QVector<QPointF>{{-base * 0.8, static_cast<double>(d.needle_tail)},
                                        {-base, 0},
                                        {-tip, static_cast<double>(-d.needle_length)},
                                        {tip, static_cast<double>(-d.needle_length)},
                                        {base, 0},
                                        {base * 0.8, static_cast<double>(d.needle_tail)}});
  // A dark edge keeps the needle readable over the white marks.
  p.setPen(QPen(QColor(20, 6, 0, 200), 1.4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  QLinearGradient paint(-base, 0, base, 0);
  paint.setColorAt(0, QColor(220, 60, 10));
  paint.setColorAt(0.5, QColor(255, 120, 50));
  paint.setColorAt(1, QColor(200, 50, 8));
  p.setBrush(paint);
  p.drawPolygon(body);
  p.setPen(QPen(QColor(255, 220, 190, 200), 1.0));
  p.drawLine(QPointF(0, -8), QPointF(0, -d.needle_length + 6.0));
  // The hub cap: round, so it looks the same at any angle.
  const double hub = d.needle_width / 2.0 - 1.0;
  // Painted after the body, so that it covers the needle where it crosses the pivot. Its radius
  // stops one pixel short of the picture's sides.
  QRadialGradient cap(QPointF(0, 0), hub);
  cap.setColorAt(0, QColor(70, 72, 80));
  cap.setColorAt(0.6, QColor(24, 24, 28));
  cap.setColorAt(0.85, QColor(120, 124, 132));
  cap.setColorAt(1, QColor(20, 20, 24));
  p.setPen(Qt::NoPen);
  p.setBrush(cap);
  p.drawEllipse(QPointF(0, 0), hub, hub);
  return image;
}

// Draws the knob with its pointer straight up, centred in the picture, which needs room for the
// ridges: 1.2 pixels beyond face_radius on every side.
QImage draw_knob(const Dial& d) {
  QImage image = blank(d.needle_width, d.needle_height);
  QPainter p(&image);
  smooth(p);
  const QPointF c(d.needle_width / 2.0, d.needle_height / 2.0);
  const double r = d.face_radius;
  // Knurled rim: small ridges all the way round.
  QPainterPath rim;
  constexpr int ridges = 36;
  // Four points make one ridge, two raised and two sunk, so a ridge takes 10 degrees. The last
  // point, k = 144, falls on the first again and completes the circle.
  for (int k = 0; k <= ridges * 4; ++k) {
    const double a = 2 * kPi * k / (ridges * 4);
    const double rr = r + ((k % 4) < 2 ? 1.2 : -0.6);
    // With sine for x and negative cosine for y, angle 0 is at the top and the angle grows
    // clockwise.
    const QPointF pt = c + QPointF(rr * std::sin(a), -rr * std::cos(a));
    if (k == 0) {
      rim.moveTo(pt);
    } else {
      rim.lineTo(pt);
    }
  }
  rim.closeSubpath();
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(18, 18, 21));
  p.drawPath(rim);
  // Cap: shaded the same all round, so it looks right at any angle.
  QRadialGradient top(c, r * 0.82);
  top.setColorAt(0, QColor(74, 77, 86));
  top.setColorAt(0.8, QColor(40, 42, 48));
  top.setColorAt(1, QColor(12, 12, 14));
  p.setBrush(top);
  p.drawEllipse(c, r * 0.82, r * 0.82);
  p.setBrush(Qt::NoBrush);
  p.setPen(QPen(QColor(110, 114, 124), 1.2));
  p.drawEllipse(c, r * 0.82, r * 0.82);
  // The pointer.
  p.setPen(QPen(kAccent, 4.0, Qt::SolidLine, Qt::RoundCap));
  // Reaches past the cap's edge at 0.82 r onto the knurled rim. It is drawn last, so that neither
  // covers it.
  p.drawLine(c + QPointF(0, -r * 0.25), c + QPointF(0, -r * 0.95));
  return image;
}

}  // namespace skingen
