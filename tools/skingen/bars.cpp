// The anti-roll bar graphs.

#include <QLinearGradient>

#include "painting.h"
#include "parts.h"
#include "pictures.h"

namespace skingen {
namespace {

// The hue falls evenly from 125 degrees at segment 0 to 0 at the last one, so kBarSegments must be
// greater than 1. An unlit segment keeps its hue but is dull and dark.
QColor bar_colour(int segment_index, bool lit) {
  // Green for soft settings, through yellow, to red for stiff ones.
  const double hue = 125.0 - segment_index * (125.0 / (kBarSegments - 1));
  QColor c = QColor::fromHsvF(hue / 360.0, lit ? 0.85 : 0.6, lit ? 1.0 : 0.22);
  return c;
}

}  // namespace

void draw_bar_at(QPainter& p, double x, double y, int lit) {
  p.save();
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(6, 7, 8));
  p.drawRoundedRect(QRectF(x, y, kBarWidth, kBarHeight), 4, 4);
  constexpr double gap = 2;
  // The gaps and one pixel at either end come off the width first, and the segments share the
  // rest.
  const double seg_w = (kBarWidth - 2 - gap * (kBarSegments - 1)) / kBarSegments;
  for (int k = 0; k < kBarSegments; ++k) {
    // The first `lit` segments from the left glow; with 0, as on the cockpit body, the whole bar
    // is dark.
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

QImage draw_bar(int lit) {
  QImage image = blank(kBarWidth, kBarHeight);
  QPainter p(&image);
  smooth(p);
  draw_bar_at(p, 0, 0, lit);
  return image;
}

}  // namespace skingen
