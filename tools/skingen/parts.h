#pragma once

// The parts each picture family paints at a place of the painter: the cockpit
// body paints them dark or at rest, the separate pictures paint them alone.

#include <QPainter>
#include <QRectF>
#include <QString>

#include "layout.h"

namespace skingen {

// Dials: the faces with their marks, the glass shine drawn last on a face,
// and the engraved ring around a knob.
void draw_tachometer_face(QPainter& p);
void draw_boost_face(QPainter& p);
void draw_temperature_face(QPainter& p);
void draw_fuel_face(QPainter& p);
void draw_glass(QPainter& p, double cx, double cy, double face_r);
void draw_knob_ring(QPainter& p, const Dial& d, int from, int to, bool dot_first,
                    const QString& title, double title_dx);

// The LCDs: the window around the cells, and one glyph cell at (x, y); digit
// -1 draws the dark cell with every segment unlit.
void draw_lcd_window(QPainter& p, QRectF inner);
void draw_glyph(QPainter& p, double x, double y, int digit);

// An eight-segment bar graph with the first `lit` segments lit.
void draw_bar_at(QPainter& p, double x, double y, int lit);

// The round warning lamp and the rev light bar.
void draw_lamp_at(QPainter& p, double x, double y, bool lit);
void draw_rev_at(QPainter& p, double x, double y, bool lit);

// The H-gate plate with the lever in `gear` (1 to 6), or in neutral for 0.
void draw_shifter_at(QPainter& p, double x, double y, int gear);

}  // namespace skingen
