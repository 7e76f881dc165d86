#pragma once

#include <QImage>

#include "layout.h"

namespace skingen {

// Every picture of the default skin, drawn with Qt's painter. All are
// ARGB32_Premultiplied and transparent wherever nothing is painted.

// The base cockpit: panel, dial faces, unlit lights and LCDs, the shifter in
// neutral. Everything that moves or lights up is a separate picture.
QImage draw_cockpit();
// A needle pointing up, its pivot at the picture's centre.
QImage draw_needle(const Dial& dial);
// A round knob with its pointer up, turned about the picture's centre.
QImage draw_knob(const Dial& dial);
// The strip of ten LCD glyphs 0 to 9, each kGlyphWidth x kGlyphHeight.
QImage draw_digit_strip();
// An eight-segment bar graph with the first `lit` segments lit (0 to 8).
QImage draw_bar(int lit);
// The H-gate plate with the lever in `gear` (1 to 6), or in neutral for 0.
QImage draw_shifter(int gear);
// The rev light bar, lit or dark.
QImage draw_rev_light(bool lit);
// The round warning lamp, lit or dark.
QImage draw_lamp(bool lit);

}  // namespace skingen
