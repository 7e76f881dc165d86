/*
 * Paints the pictures of a dashboard skin with QPainter, each into its own transparent QImage.
 * draw_cockpit paints the whole panel with its LCDs, lamps, bars and rev lights dark and the
 * shifter in neutral, while the other public functions paint one needle, knob, digit strip, bar,
 * shifter, rev light or lamp alone. Parts found in both go through the same helper, at the origin
 * for a separate picture and at a layout position for the cockpit, so the two agree. Many helpers
 * leave the painter's pen and brush changed, so code that follows them has to set its own.
 */
#include "pictures.h"

#include <QConicalGradient>
#include <QFont>
#include <QFontMetricsF>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <QString>
#include <QTransform>
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <vector>

namespace skingen {
namespace {

constexpr double kPi = 3.14159265358979323846;

// Small deterministic generator, so the skin comes out the same every run.
class Rng {
 public:
  // A zero state would stay zero for good, since shifts and xors of zero give zero, so a seed of 0
  // is replaced by 1.
  explicit Rng(std::uint32_t seed) : state_(seed ? seed : 1u) {}
  // A xorshift step: three shift-and-xor rounds walk the state through the nonzero 32-bit values,
  // so it never reaches zero from a nonzero start.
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

QImage blank(int width, int height) {
  QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
  // A new QImage has uninitialised pixels, so the fill is needed before anything is blended onto
  // it.
  image.fill(Qt::transparent);
  return image;
}

// Render hints belong to one painter, so each public function calls this right after creating its
// own.
void smooth(QPainter& p) {
  p.setRenderHint(QPainter::Antialiasing);
  p.setRenderHint(QPainter::TextAntialiasing);
  p.setRenderHint(QPainter::SmoothPixmapTransform);
}

QColor with_alpha(QColor c, int alpha) {
  c.setAlpha(alpha);
  return c;
}

// The size is in pixels, not points, so text does not change with the device's resolution. Where
// the DejaVu family is not installed Qt substitutes another one, and the text widths change with
// it.
QFont font(int pixel_size, int weight = QFont::Bold, bool condensed = true) {
  QFont f(condensed ? "DejaVu Sans Condensed" : "DejaVu Sans");
  f.setPixelSize(pixel_size);
  f.setWeight(weight);
  f.setStyleStrategy(QFont::PreferAntialias);
  f.setHintingPreference(QFont::PreferNoHinting);
  return f;
}

// Text centred on a point.
void centred_text(QPainter& p, QPointF centre, const QString& text, const QFont& f,
                  const QColor& colour, double letter_spacing = 0) {
  QFont spaced = f;
  if (letter_spacing != 0) spaced.setLetterSpacing(QFont::AbsoluteSpacing, letter_spacing);
  const QFontMetricsF m(spaced);
  const QRectF tight = m.tightBoundingRect(text);
  // With absolute spacing the advance includes a gap after the last letter too. Taking one gap off
  // keeps the visible letters centred rather than shifted left by half a gap.
  const double width = m.horizontalAdvance(text) - letter_spacing;
  p.setFont(spaced);
  p.setPen(colour);
  // drawText takes the left end of the baseline, and y grows downward. Ink reaching from -14 to 0
  // has its middle at -7, so the baseline goes 7 pixels below the wanted centre.
  p.drawText(QPointF(centre.x() - width / 2.0, centre.y() - tight.center().y()), text);
}

// A point on a dial for an angle in the system's sense: degrees counter-
// clockwise from straight up.
QPointF on_dial(double cx, double cy, double radius, double angle_deg) {
  const double a = angle_deg * kPi / 180.0;
  // Both terms are subtracted because y grows downward and positive angles turn left: 0 degrees
  // gives (cx, cy - radius) and 90 degrees gives (cx - radius, cy).
  return {cx - radius * std::sin(a), cy - radius * std::cos(a)};
}

// --- Panel ---

// Top edge of the instrument panel: low in the middle, rising toward the
// cockpit sides, with a hood over the tachometer that carries the rev light.
double panel_top(double x) {
  // The fourth power keeps the edge almost flat near the tachometer and lifts it steeply far out:
  // 400 pixels away it has risen by 130 / 16, about 8, and 800 pixels away by the full 130.
  const double dx = (x - kTachometer.cx) / 800.0;
  double y = 600.0 - 130.0 * dx * dx * dx * dx;
  const double from_centre = std::abs(x - kTachometer.cx);
  double hood = 0;
  if (from_centre < 170) {
    hood = 1;
  } else if (from_centre < 330) {
    const double t = (from_centre - 170) / 160.0;
    // Half a cosine wave joins the flat hood to the plain edge without a kink: 1 at 170 pixels,
    // 0.5 at 250 and 0 at 330. The hood's 72 pixels shrink by the same factor.
    hood = 0.5 + 0.5 * std::cos(t * kPi);
  }
  return y - 72.0 * hood;
}

// The inset moves only the top edge, straight down; the sides and the bottom stay on the picture's
// border. On the sloping parts the gap measured across the edge is therefore a little smaller than
// the inset.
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
  // Each pixel is written below, so no fill is needed. qRgb gives full alpha, for which
  // premultiplied and plain colour values are the same.
  QImage weave(kCockpitWidth, kCockpitHeight, QImage::Format_ARGB32_Premultiplied);
  constexpr int cell = 7;
  for (int y = 0; y < kCockpitHeight; ++y) {
    auto* line = reinterpret_cast<QRgb*>(weave.scanLine(y));
    // Lighter under the cowl, darker toward the driver's knees.
    const double depth = std::clamp((y - 480.0) / 520.0, 0.0, 1.0);
    // The base grey falls from 31 at y = 480 and above to 17 at y = 1000 and below, and the thread
    // contrast from 10 to 6.
    const double base = 31.0 - 14.0 * depth;
    const double amp = 10.0 - 4.0 * depth;
    for (int x = 0; x < kCockpitWidth; ++x) {
      const int i = x / cell;
      const int j = y / cell;
      // Cells are grouped by diagonal: two in a row run along, the next two across, which makes
      // the twill step by one cell per row. The extra + 4 and second % 4 are needed because C++
      // gives a negative remainder for i < j: i = 0, j = 1 yields -1, which becomes 3.
      const bool along = ((i - j) % 4 + 4) % 4 < 2;
      // Position across the thread, taken at the pixel's middle: 0.5 / 7 to 6.5 / 7. The sine then
      // peaks at the thread's centre. Since x counts only through its cell and its place in it,
      // each row repeats every 28 pixels.
      const double t = ((along ? y : x) % cell + 0.5) / cell;
      const double shade = std::sin(kPi * t);
      const double v = base + amp * (along ? shade : 0.55 * shade);
      // The value stays at 41 or below, so adding up to 4 for the bluish tint cannot overflow a
      // colour channel.
      const int g = static_cast<int>(v);
      line[x] = qRgb(g, g + 1, g + 4);
    }
  }
  return weave;
}

void draw_panel(QPainter& p) {
  const QPainterPath shape = panel_shape();
  p.save();
  // Keeps the weave and the shadows inside the panel, leaving the area above the top edge
  // transparent.
  p.setClipPath(shape);
  p.drawImage(0, 0, carbon_weave());

  // The cowl throws a shadow on the panel below its rim.
  for (int k = 0; k < 24; ++k) {
    // Each stroke is faint, 10 of 255. At 2 pixels wide and 1.5 apart the strokes overlap, so no
    // bare lines show between them; together they reach from about 5 to 41 pixels below the edge.
    p.setPen(QPen(QColor(0, 0, 0, 10), 2.0));
    p.setBrush(Qt::NoBrush);
    p.drawPath(panel_shape(6 + k * 1.5));
  }
  // Darker corners at the bottom, where the legs go.
  QLinearGradient bottom(0, 900, 0, kCockpitHeight);
  bottom.setColorAt(0, QColor(0, 0, 0, 0));
  bottom.setColorAt(1, QColor(0, 0, 0, 120));
  p.fillRect(QRect(0, 900, kCockpitWidth, 100), bottom);
  // Drops the clip before the rim is drawn: the first rim stroke is centred 6 pixels down and 16
  // wide, so it reaches 2 pixels above the panel's edge and would be cut off.
  p.restore();

  // The padded cowl rim: dark rubber with a highlight on its crown.
  p.setBrush(Qt::NoBrush);
  // The strokes go from wide and dark to thin and light, each lying within the one before it, so a
  // change in their order would hide the highlight.
  p.setPen(QPen(QColor(8, 8, 10), 16, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  p.drawPath(panel_shape(6));
  p.setPen(QPen(QColor(44, 46, 52), 6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  p.drawPath(panel_shape(3));
  p.setPen(QPen(QColor(120, 124, 134, 150), 1.6));
  p.drawPath(panel_shape(1.5));
  // Stitching just below the rim.
  QPen stitch(QColor(150, 60, 40, 170), 1.6, Qt::CustomDashLine, Qt::FlatCap);
  // Dash lengths count in pen widths, so with a 1.6 pen this is 6.4 pixels of thread and 4.8 of
  // gap; changing the pen width also changes the stitch length.
  stitch.setDashPattern({4, 3});
  p.setPen(stitch);
  p.drawPath(panel_shape(19));
}

// Sizes are fixed and the pen and brush are left changed. The shadow reaches 11 pixels from a
// point offset by (1.5, 2.5), so a bolt needs about 14 pixels of room on its lower right.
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
    // Corners start at 30 degrees and follow every 60, which puts one corner at the top and one at
    // the bottom.
    const double a = kPi / 6 + k * kPi / 3;
    hex << c + QPointF(3.6 * std::cos(a), 3.6 * std::sin(a));
  }
  p.setBrush(QColor(28, 29, 32));
  p.drawPolygon(hex);
}

// --- Dials ---

void draw_bezel(QPainter& p, double cx, double cy, double face_r, double bezel_r) {
  // Works from the outside in, each layer covering the middle of the last: shadow, metal ring,
  // edge and lip, then the face and its inner shadow. The lip fills face_r to face_r + 5, so
  // bezel_r has to be clearly larger than that for the ring to show.
  const QPointF c(cx, cy);
  p.setPen(Qt::NoPen);
  // Soft shadow on the panel.
  QRadialGradient shadow(c + QPointF(0, 6), bezel_r + 14);
  // The shadow holds its full strength up to just inside the ring's radius and fades out over the
  // remainder. For a bezel radius of 126 the stop is 126 / 140 - 0.04 = 0.86.
  shadow.setColorAt(bezel_r / (bezel_r + 14) - 0.04, QColor(0, 0, 0, 200));
  shadow.setColorAt(1, QColor(0, 0, 0, 0));
  p.setBrush(shadow);
  p.drawEllipse(c + QPointF(0, 6), bezel_r + 14, bezel_r + 14);

  // Turned aluminium ring: a conical gradient gives the machined sheen.
  QConicalGradient ring(c, 30);
  // The first and last stops share one colour, as a conical gradient closes on itself and any
  // difference would show as a hard line at its starting angle.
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
  // Clear out to 86% of the radius, so the darkening touches only the outer part of the face and
  // leaves the middle as painted.
  well.setColorAt(0.86, QColor(0, 0, 0, 0));
  well.setColorAt(1, QColor(0, 0, 0, 150));
  p.setBrush(well);
  p.drawEllipse(c, face_r, face_r);
}

// The curved glass shine, drawn last on a face.
void draw_glass(QPainter& p, double cx, double cy, double face_r) {
  QPainterPath face;
  face.addEllipse(QPointF(cx, cy), face_r, face_r);
  QPainterPath cut;
  // A slightly larger circle shifted to the lower right is cut from the face, which leaves a
  // crescent at the upper left.
  cut.addEllipse(QPointF(cx + face_r * 0.18, cy + face_r * 0.22), face_r * 1.02, face_r * 1.02);
  const QPainterPath crescent = face.subtracted(cut);
  QLinearGradient shine(cx - face_r, cy - face_r, cx, cy);
  shine.setColorAt(0, QColor(255, 255, 255, 38));
  shine.setColorAt(1, QColor(255, 255, 255, 0));
  p.setPen(Qt::NoPen);
  p.setBrush(shine);
  p.drawPath(crescent);
}

// The radii are distances from the dial's centre, not lengths, and callers derive them from the
// face radius so that marks keep their distance to the bezel.
struct TickStyle {
  double inner;
  double outer;
  double width;
  QColor colour;
};

// Both ends use one angle, so the mark points at the dial's centre, and the flat cap makes it stop
// exactly at the two radii. Marks, numbers and zones all get their angle from gauge_angle on the
// dial's own scale, which keeps them aligned even where the scale is uneven.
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
  QPolygonF band;
  // The arc is approximated by short chords. The steps are equal in value, so they follow an
  // uneven scale through its bends rather than cutting straight across.
  constexpr int steps = 64;
  for (int k = 0; k <= steps; ++k) {
    // The multiplication comes first and in floating point; k / steps on its own would be integer
    // division and give 0 for each step but the last.
    const double v = from + (to - from) * k / steps;
    band << on_dial(d.cx, d.cy, outer, velodial::gauge_angle(d.scale, v));
  }
  // The inner edge runs backwards so that the outline goes out along one arc and returns along the
  // other. Running it forwards would make the polygon cross itself.
  for (int k = steps; k >= 0; --k) {
    const double v = from + (to - from) * k / steps;
    band << on_dial(d.cx, d.cy, inner, velodial::gauge_angle(d.scale, v));
  }
  p.setPen(Qt::NoPen);
  p.setBrush(colour);
  p.drawPolygon(band);
}

const QColor kInk(232, 234, 238);
const QColor kDimInk(150, 156, 166);
const QColor kRed(228, 40, 32);
const QColor kAmber(240, 160, 30);
const QColor kAccent(255, 110, 40);

void draw_tachometer_face(QPainter& p) {
  const Dial& d = kTachometer;
  draw_bezel(p, d.cx, d.cy, d.face_radius, d.bezel_radius);
  const double r = d.face_radius;
  // Zones go under the marks: the ticks drawn afterwards share the band's outer part and would
  // otherwise be painted over.
  zone(p, d, 9000, 10000, r - 24, r - 6, kRed);
  zone(p, d, 8500, 9000, r - 24, r - 6, with_alpha(kAmber, 200));
  // Compressed low range: a mark every 1000, every 500 above 4000.
  for (int v = 0; v <= 10000; v += 500) {
    // Skips 500, 1500, 2500 and 3500. From 4000 on the half thousands stay, as short, thin marks.
    if (v < 4000 && v % 1000 != 0) continue;
    const bool major = v % 1000 == 0;
    const QColor c = v >= 9000 ? QColor(255, 220, 215) : kInk;
    tick(p, d, v, major ? TickStyle{r - 30, r - 6, 4.0, c} : TickStyle{r - 18, r - 6, 2.0, c});
  }
  for (int v = 0; v <= 10000; v += 1000) {
    // Below 4000 just 0 and 2 get a number, then each thousand from 4 to 10 does.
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
  // The red band has to come before the ticks, which start at the same outer radius, r - 4.
  zone(p, d, 50, 60, r - 16, r - 4, kRed);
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
    // Below 100 only 0 and 50 get a mark; from 100 upward there is one every 10 degrees, with a
    // longer one at each multiple of 50.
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
  // The red and amber bands share kCriticalFuel as their border, so they meet without a gap. This
  // relies on kCriticalFuel lying between 0 and kLowFuel.
  zone(p, d, 0, kCriticalFuel, r - 16, r - 4, kRed);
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

// The engraved ring around a knob: a dark recess, tick marks, numbers.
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
    if (dot_first && v == from) {
      p.setPen(Qt::NoPen);
      p.setBrush(kDimInk);
      p.drawEllipse(on_dial(d.cx, d.cy, d.bezel_radius + 16, a), 2.5, 2.5);
      continue;
    }
    tick(p, d, v, TickStyle{d.bezel_radius + 5.0, d.bezel_radius + 11.0, 2.0, kInk});
    number(p, d, v, d.bezel_radius + 20, QString::number(v), font(14), kInk);
  }
  // The title is split at its first space into two lines, so "BRAKE BIAS" puts BRAKE above the
  // knob's middle and BIAS below it. A title without a space gives only the upper line. title_dx
  // moves both sideways, negative to the left.
  centred_text(p, QPointF(d.cx + title_dx, d.cy - 8), title.section(' ', 0, 0), font(13), kDimInk,
               2);
  if (title.contains(' ')) {
    centred_text(p, QPointF(d.cx + title_dx, d.cy + 10), title.section(' ', 1), font(13), kDimInk,
                 2);
  }
}

// --- Small parts shared by the base picture and the moving pictures ---

void draw_lcd_window(QPainter& p, QRectF inner) {
  const QRectF frame = inner.adjusted(-7, -7, 7, 7);
  QLinearGradient rim(frame.topLeft(), frame.bottomLeft());
  rim.setColorAt(0, QColor(8, 8, 10));
  rim.setColorAt(1, QColor(70, 72, 80));
  p.setPen(Qt::NoPen);
  p.setBrush(rim);
  p.drawRoundedRect(frame, 8, 8);
  p.setBrush(QColor(4, 4, 5));
  p.drawRoundedRect(inner.adjusted(-3, -3, 3, 3), 5, 5);
}

// The LCD's backdrop: flat, so a glyph fits seamlessly into any cell.
const QColor kLcdBack(16, 9, 7);
const QColor kLcdGhost(44, 22, 16);
const QColor kLcdLit(255, 96, 40);

// Each segment is a six-cornered bar with pointed ends, built around its centre line and pulled in
// by the gap at both ends so that neighbours do not touch. 'a' runs from (11, 8) to (29, 8) and
// spans y 5.25 to 10.75; 'f' runs from (10, 9) to (10, 29).
QPolygonF segment(char which) {
  // A 20 x 44 digit box at (10, 8) in the glyph; segments are 5.5 thick.
  constexpr double x0 = 10, y0 = 8, w = 20, h = 44, t = 5.5, gap = 1.0;
  const auto horizontal = [&](double y) {
    const double a = x0 + gap, b = x0 + w - gap;
    return QPolygonF(QVector<QPointF>{{a, y},
                                      {a + t / 2, y - t / 2},
                                      {b - t / 2, y - t / 2},
                                      {b, y},
                                      {b - t / 2, y + t / 2},
                                      {a + t / 2, y + t / 2}});
  };
  const auto vertical = [&](double x, double top, double bottom) {
    const double a = top + gap, b = bottom - gap;
    return QPolygonF(QVector<QPointF>{{x, a},
                                      {x + t / 2, a + t / 2},
                                      {x + t / 2, b - t / 2},
                                      {x, b},
                                      {x - t / 2, b - t / 2},
                                      {x - t / 2, a + t / 2}});
  };
  switch (which) {
    case 'a':
      return horizontal(y0);
    case 'g':
      return horizontal(y0 + h / 2);
    case 'd':
      return horizontal(y0 + h);
    case 'f':
      return vertical(x0, y0, y0 + h / 2);
    case 'b':
      return vertical(x0 + w, y0, y0 + h / 2);
    case 'e':
      return vertical(x0, y0 + h / 2, y0 + h);
    // Any letter without a case of its own ends up here as 'c', so a mistyped letter is not
    // noticed.
    default:
      return vertical(x0 + w, y0 + h / 2, y0 + h);  // 'c'
  }
}

// One glyph cell at (x, y); digit -1 draws the dark cell with every segment
// unlit.
void draw_glyph(QPainter& p, double x, double y, int digit) {
  static const std::array<const char*, 10> kSegments{
      "abcdef", "bc", "abdeg", "abcdg", "bcfg", "acdfg", "acdefg", "abc", "abcdefg", "abcdfg"};
  p.save();
  p.setPen(Qt::NoPen);
  // Filled before the slant is applied, so the cell stays an upright rectangle and adjoining cells
  // meet without wedges between them.
  p.fillRect(QRectF(x, y, kGlyphWidth, kGlyphHeight), kLcdBack);
  QTransform slant;
  slant.translate(x, y + kGlyphHeight / 2.0);
  // Shearing about the cell's middle height makes the digit lean right without drifting sideways:
  // a point 20 pixels above the middle moves 2.2 to the right, one 20 below moves 2.2 to the left.
  slant.shear(-0.11, 0);
  slant.translate(0, -kGlyphHeight / 2.0);
  // The second argument combines the slant with the painter's current transform; without it a
  // translation set by the caller would be lost.
  p.setTransform(slant, true);
  const std::string_view lit = digit >= 0 ? kSegments[static_cast<std::size_t>(digit)] : "";
  // The string_view matters here: looping over the bare literal would also visit its closing null
  // character, which segment() would turn into an extra 'c'. Unlit segments come first so that the
  // glow of the lit ones falls over them.
  for (char s : std::string_view("abcdefg")) {
    if (lit.find(s) != std::string_view::npos) continue;
    p.setBrush(kLcdGhost);
    p.drawPolygon(segment(s));
  }
  for (char s : lit) {
    // A soft glow around each lit segment, then the segment itself.
    for (double width : {7.0, 4.5, 2.5}) {
      p.setPen(QPen(with_alpha(kLcdLit, 30), width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
      p.setBrush(Qt::NoBrush);
      p.drawPolygon(segment(s));
    }
    p.setPen(Qt::NoPen);
    p.setBrush(kLcdLit);
    p.drawPolygon(segment(s));
    // A hot core along the segment's middle.
    const QRectF box = segment(s).boundingRect();
    p.setPen(QPen(QColor(255, 210, 170, 150), 1.2, Qt::SolidLine, Qt::RoundCap));
    // A horizontal segment's box is 18 by 5.5 and a vertical one's 5.5 by 20, so comparing the
    // sides tells which way the core line runs.
    if (box.width() > box.height()) {
      p.drawLine(QPointF(box.left() + 4, box.center().y()),
                 QPointF(box.right() - 4, box.center().y()));
    } else {
      p.drawLine(QPointF(box.center().x(), box.top() + 4),
                 QPointF(box.center().x(), box.bottom() - 4));
    }
    p.setPen(Qt::NoPen);
  }
  p.restore();
}

QColor bar_colour(int segment_index, bool lit) {
  // Green for soft settings, through yellow, to red for stiff ones.
  const double hue = 125.0 - segment_index * (125.0 / (kBarSegments - 1));
  QColor c = QColor::fromHsvF(hue / 360.0, lit ? 0.85 : 0.6, lit ? 1.0 : 0.22);
  return c;
}

// A count of 0 or less lights nothing, and one at or above kBarSegments lights the whole bar.
void draw_bar_at(QPainter& p, double x, double y, int lit) {
  p.save();
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(6, 7, 8));
  p.drawRoundedRect(QRectF(x, y, kBarWidth, kBarHeight), 4, 4);
  constexpr double gap = 2;
  // One pixel of margin on each side and the gaps between segments are taken off before dividing.
  // With eight segments that is 2 + 7 * 2 = 16 pixels. The result stays fractional, so the row
  // fills the bar exactly for any width.
  const double seg_w = (kBarWidth - 2 - gap * (kBarSegments - 1)) / kBarSegments;
  for (int k = 0; k < kBarSegments; ++k) {
    const bool on = k < lit;
    const QRectF r(x + 1 + k * (seg_w + gap), y + 3, seg_w, kBarHeight - 6);
    const QColor c = bar_colour(k, on);
    QLinearGradient g(r.topLeft(), r.bottomLeft());
    g.setColorAt(0, on ? c.lighter(130) : c.lighter(115));
    g.setColorAt(0.5, c);
    g.setColorAt(1, on ? c.darker(125) : c.darker(120));
    p.setBrush(g);
    p.drawRoundedRect(r, 2, 2);
    if (on) {
      p.setBrush(QColor(255, 255, 255, 90));
      p.drawRect(QRectF(r.left() + 2, r.top() + 1, r.width() - 4, 2));
    }
  }
  p.restore();
}

void draw_lamp_at(QPainter& p, double x, double y, bool lit) {
  p.save();
  const QPointF c(x + kLampSize / 2.0, y + kLampSize / 2.0);
  // Half a pixel is held back so that the rim's smoothed edge stays inside the kLampSize square.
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
  // The outer LEDs sit 14 pixels in from the ends, and the width between them is shared among six
  // intervals, so LED 6 lands at kRevWidth - 14.
  const double spacing = (kRevWidth - 28.0) / (leds - 1);
  for (int k = 0; k < leds; ++k) {
    const QPointF c(x + 14 + k * spacing, y + kRevHeight / 2.0);
    // The glow goes down before its LED, which would otherwise be veiled by it.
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

// H-gate geometry inside the shifter plate.
constexpr std::array<double, 3> kGateColumns{48, 100, 152};
constexpr double kGateTop = 46;
constexpr double kGateBottom = 204;
// Halfway between kGateTop and kGateBottom, (46 + 204) / 2, so the cross slot meets the columns at
// their middle. Moving either end means changing this too.
constexpr double kGateMiddle = 125;

// Two gears share a column, odd at the top and even at the bottom: gear 5 gives (152, 56) and gear
// 6 gives (152, 194). Valid for 1 to 6 only; 0 would come out at the bottom of the first column,
// and 7 would index past the array.
QPointF gate_end(int gear) {
  const double x = kGateColumns[static_cast<std::size_t>((gear - 1) / 2)];
  return {x, gear % 2 == 1 ? kGateTop + 10 : kGateBottom - 10};
}

void draw_shifter_at(QPainter& p, double x, double y, int gear) {
  p.save();
  // From here on coordinates are relative to the plate's corner, which is what the gate constants
  // expect; the final restore() undoes the shift.
  p.translate(x, y);
  const QRectF plate(0, 0, kShifterWidth, kShifterHeight);
  // Brushed plate: each row its own shade, like the grain of the brush.
  QImage brushed(kShifterWidth, kShifterHeight, QImage::Format_ARGB32_Premultiplied);
  // Seeded anew on each call and drawn from once per row, so the plate has the same grain for each
  // gear and in the cockpit. Otherwise the metal would change along with the gear.
  Rng rng(0x5eed);
  for (int row = 0; row < kShifterHeight; ++row) {
    const double t = static_cast<double>(row) / kShifterHeight;
    // The top row falls between 78 and 87, and the shade drops by about 30 toward the bottom.
    const int v = static_cast<int>(78 - 30 * t + 10 * rng.uniform());
    auto* line = reinterpret_cast<QRgb*>(brushed.scanLine(row));
    for (int col = 0; col < kShifterWidth; ++col) line[col] = qRgb(v, v + 2, v + 6);
  }
  QPainterPath plate_path;
  plate_path.addRoundedRect(plate, 14, 14);
  p.setClipPath(plate_path);
  p.drawImage(0, 0, brushed);
  // Only the brushed picture needs the rounded clip. This switches clipping off altogether,
  // including any clip of the caller's, until restore() brings that back.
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
  // Each column and the cross slot is a separate straight piece that encloses no area, so the
  // brush left over from the bolts fills nothing and just the pen shows.
  for (double cx : kGateColumns) {
    slot.moveTo(cx, kGateTop);
    slot.lineTo(cx, kGateBottom);
  }
  slot.moveTo(kGateColumns.front(), kGateMiddle);
  slot.lineTo(kGateColumns.back(), kGateMiddle);
  // Three strokes of one path build the slot: a light one 22 wide, shifted to the lower right,
  // leaves a bright edge beside the black one, and a narrow grey one on top suggests the bottom.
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
    // In neutral no number equals 0, so none is lit. The upper row is centred at y = 20, clear of
    // the knob, whose top edge reaches 33 in an odd gear.
    centred_text(p, QPointF(cx, ny), QString::number(g), font(18),
                 g == gear ? kAccent : QColor(200, 204, 212));
  }

  // The lever's knob, seen from above, with its shadow on the plate.
  const QPointF knob = gear == 0 ? QPointF(kGateColumns[1], kGateMiddle) : gate_end(gear);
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
  p.setBrush(Qt::NoBrush);
  p.setPen(QPen(kAccent, 2.2));
  p.drawEllipse(knob, 15, 15);
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(255, 255, 255, 150));
  p.drawEllipse(knob + QPointF(-9, -10), 5, 3.5);
  p.restore();
}

}  // namespace

// --- Public pictures ---

QImage draw_needle(const Dial& d) {
  // The needle points straight up with its pivot at the picture's centre, so the picture can be
  // turned about its middle. needle_height therefore has to be at least twice needle_length, or
  // the tip is cut off.
  QImage image = blank(d.needle_width, d.needle_height);
  QPainter p(&image);
  smooth(p);
  p.translate(d.needle_width / 2.0, d.needle_height / 2.0);
  const double base = d.needle_width / 5.0;
  // The tip narrows with the picture but not below 1.2 pixels to each side, a limit that takes
  // effect under a width of 19.2. At width 40 the tip is 2.5 and the base 8 to each side.
  const double tip = std::max(1.2, d.needle_width / 16.0);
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
  QRadialGradient cap(QPointF(0, 0), hub);
  cap.setColorAt(0, QColor(70, 72, 80));
  cap.setColorAt(0.6, QColor(24, 24, 28));
  cap.setColorAt(0.85, QColor(120, 124, 132));
  cap.setColorAt(1, QColor(20, 20, 24));
  p.setPen(Qt::NoPen);
  p.setBrush(cap);
  // Drawn last to cover the pivot, where the body and the light line meet. Its radius is one pixel
  // short of half the width, so the edge is not cut.
  p.drawEllipse(QPointF(0, 0), hub, hub);
  return image;
}

QImage draw_knob(const Dial& d) {
  // For knobs needle_width and needle_height serve as the picture's size, and face_radius is the
  // knob's own radius. The rim reaches face_radius + 1.2 and has to fit in half the picture.
  QImage image = blank(d.needle_width, d.needle_height);
  QPainter p(&image);
  smooth(p);
  const QPointF c(d.needle_width / 2.0, d.needle_height / 2.0);
  const double r = d.face_radius;
  // Knurled rim: small ridges all the way round.
  QPainterPath rim;
  constexpr int ridges = 36;
  // Four points per ridge, 144 steps of 2.5 degrees: two at the raised radius, two at the lower
  // one, giving a ridge every 10 degrees. Step 144 comes back to the starting point, so the
  // outline closes without a seam.
  for (int k = 0; k <= ridges * 4; ++k) {
    const double a = 2 * kPi * k / (ridges * 4);
    const double rr = r + ((k % 4) < 2 ? 1.2 : -0.6);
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
  // Points straight up, at the angle 0 of on_dial(), and runs past the cap's edge at 0.82 of the
  // radius onto the rim.
  p.drawLine(c + QPointF(0, -r * 0.25), c + QPointF(0, -r * 0.95));
  return image;
}

QImage draw_digit_strip() {
  QImage image = blank(kGlyphWidth * 10, kGlyphHeight);
  QPainter p(&image);
  smooth(p);
  // Digit n fills the cell starting at x = n * kGlyphWidth, so a reader of the strip can cut out
  // any digit by its value.
  for (int digit = 0; digit < 10; ++digit) draw_glyph(p, digit * kGlyphWidth, 0, digit);
  return image;
}

QImage draw_bar(int lit) {
  QImage image = blank(kBarWidth, kBarHeight);
  QPainter p(&image);
  smooth(p);
  draw_bar_at(p, 0, 0, lit);
  return image;
}

QImage draw_shifter(int gear) {
  QImage image = blank(kShifterWidth, kShifterHeight);
  QPainter p(&image);
  smooth(p);
  // Takes the same gears as draw_shifter_at(): 1 to 6, or 0 for neutral.
  draw_shifter_at(p, 0, 0, gear);
  return image;
}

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

QImage draw_cockpit() {
  QImage image = blank(kCockpitWidth, kCockpitHeight);
  QPainter p(&image);
  smooth(p);
  // Comes first because it covers the whole panel area; the picture above the panel's edge stays
  // transparent apart from the hood's light bar and the rim.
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
  // Three cells set side by side with no gap, at the same kGlyphWidth spacing the digit strip
  // uses, so a lit digit placed on a cell covers it exactly.
  for (int k = 0; k < 3; ++k) draw_glyph(p, kSpeedX + k * kGlyphWidth, kSpeedY, -1);
  draw_lcd_window(p, QRectF(kGearX, kGearY, kGlyphWidth, kGlyphHeight));
  draw_glyph(p, kGearX, kGearY, -1);
  centred_text(p, QPointF(kGearX - 42, kGearY + kGlyphHeight / 2.0), "GEAR", font(15), kDimInk, 2);

  // Warning lamps, dark; the rev light bar on the hood, dark.
  draw_lamp_at(p, kFuelLampX, kFuelLampY, false);
  draw_lamp_at(p, kTempLampX, kTempLampY, false);
  draw_rev_at(p, kRevX, kRevY, false);

  // The shine waits until the LCDs and lamps are in place, so that whatever lies on a face is seen
  // through its glass.
  for (const Dial* d : {&kTachometer, &kBoost, &kTemperature, &kFuel}) {
    draw_glass(p, d->cx, d->cy, d->face_radius);
  }

  // Anti-roll bar graphs.
  const QFont small = font(13);
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(0, 0, 0, 150));
  // This backing plate and the SOFT and STIFF labels take their x from kFrontBarX, so moving the
  // rear bar sideways does not carry them along.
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
