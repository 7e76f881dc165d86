#pragma once

// What every picture family of the default skin paints with: blank pictures,
// the painter's settings, the fonts, the inks and a few shared shapes.

#include <QColor>
#include <QFont>
#include <QImage>
#include <QPainter>
#include <QPointF>
#include <QString>

namespace skingen {

inline constexpr double kPi = 3.14159265358979323846;

// Marks, labels and the warning colours of the dials, the shifter and the knobs.
inline const QColor kInk(232, 234, 238);
inline const QColor kDimInk(150, 156, 166);
inline const QColor kRed(228, 40, 32);
inline const QColor kAmber(240, 160, 30);
inline const QColor kAccent(255, 110, 40);

// A picture of the given size, transparent all over.
QImage blank(int width, int height);
// Antialiased shapes, text and scaled pictures.
void smooth(QPainter& p);
QColor with_alpha(QColor c, int alpha);
QFont font(int pixel_size, int weight = QFont::Bold, bool condensed = true);
// Text centred on a point.
void centred_text(QPainter& p, QPointF centre, const QString& text, const QFont& f,
                  const QColor& colour, double letter_spacing = 0);
// A point on a dial for an angle in the system's sense: degrees counter-
// clockwise from straight up.
QPointF on_dial(double cx, double cy, double radius, double angle_deg);
// A hex bolt head with its shadow, centred on `c`: on the panel and on the
// shifter plate.
void draw_bolt(QPainter& p, QPointF c);

}  // namespace skingen
