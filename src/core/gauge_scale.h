#pragma once

#include "core/geometry.h"

namespace velodial {

// The scale of a dial: two straight sections, each with its own angle range, so
// that instruments whose marks are not evenly spaced (a tachometer with a
// compressed low range) can be matched. Angles are degrees; a positive angle
// turns counter-clockwise on screen, 0 leaves the needle as drawn.
struct GaugeScale {
  int min_value = 0;
  int max_value = 0;
  int section_one_end = 0;
  int section_two_start = 0;
  double min_angle = 0;
  double max_angle_section_one = 0;
  double max_angle_section_two = 0;
};

// The needle angle for a value. Values outside min_value..max_value are not
// clamped: they extend the nearer section's straight line.
double gauge_angle(const GaugeScale& scale, double value);

// Top-left corner at which a picture of the given size is drawn so that its
// centre lies on `centre`; each coordinate is truncated toward zero.
Point centred_top_left(Point centre, int width, int height);

}  // namespace velodial
