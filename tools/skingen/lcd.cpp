// The LCDs: the windows on the cockpit body and the strip of lit glyphs.

#include <QLinearGradient>
#include <QPen>
#include <QPolygonF>
#include <QTransform>
#include <QVector>
#include <array>
#include <string_view>

#include "painting.h"
#include "parts.h"
#include "pictures.h"

namespace skingen {
namespace {

// The LCD's backdrop: flat, so a glyph fits seamlessly into any cell.
const QColor kLcdBack(16, 9, 7);
// Unlit segments stay faintly visible in this colour, as on a real display.
const QColor kLcdGhost(44, 22, 16);
const QColor kLcdLit(255, 96, 40);

// Returns one segment as a hexagon in glyph coordinates, before any slant. Letters follow the
// usual seven-segment naming: a on top, clockwise to f, g in the middle. For 'g' the centre line
// is y = 8 + 22 = 30, running from x = 11 to 29, as the gap trims each end so that neighbours
// don't touch. Any letter not listed yields 'c'.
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
    default:
      return vertical(x0 + w, y0 + h / 2, y0 + h);  // 'c'
  }
}

}  // namespace

// The frame reaches 7 pixels beyond inner and the dark pane 3, which leaves a 4-pixel rim. The
// painter's pen and brush stay changed afterwards.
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

// A negative digit draws an empty cell with all seven segments unlit; otherwise digit must be 0 to
// 9, as it indexes the table directly.
void draw_glyph(QPainter& p, double x, double y, int digit) {
  static const std::array<const char*, 10> kSegments{
      "abcdef", "bc", "abdeg", "abcdg", "bcfg", "acdfg", "acdefg", "abc", "abcdefg", "abcdfg"};
  p.save();
  p.setPen(Qt::NoPen);
  // Filled before the slant is set, so the cell stays an upright rectangle and adjacent cells meet
  // without gaps.
  p.fillRect(QRectF(x, y, kGlyphWidth, kGlyphHeight), kLcdBack);
  QTransform slant;
  // The shear turns about the glyph's middle height: a point at y = 8 moves 2.42 to the right, one
  // at y = 52 as far to the left, so the digit leans without drifting sideways.
  slant.translate(x, y + kGlyphHeight / 2.0);
  slant.shear(-0.11, 0);
  slant.translate(0, -kGlyphHeight / 2.0);
  p.setTransform(slant, true);
  const std::string_view lit = digit >= 0 ? kSegments[static_cast<std::size_t>(digit)] : "";
  // Unlit segments come first so that the glow of the lit ones falls over them.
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
    // The longer side of the bounding box tells a horizontal segment from a vertical one.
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

QImage draw_digit_strip() {
  QImage image = blank(kGlyphWidth * 10, kGlyphHeight);
  QPainter p(&image);
  smooth(p);
  for (int digit = 0; digit < 10; ++digit) draw_glyph(p, digit * kGlyphWidth, 0, digit);
  return image;
}

}  // namespace skingen
