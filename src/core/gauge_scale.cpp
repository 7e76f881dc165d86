/*
 * Turns a dial value into a needle angle by linear interpolation, and finds where to draw a
 * centred picture.
 */
#include "core/gauge_scale.h"

namespace velodial {

double gauge_angle(const GaugeScale& s, double value) {
  if (value <= s.section_one_end) {
    return (value - s.min_value) / (static_cast<double>(s.section_one_end) - s.min_value) *
               (s.max_angle_section_one - s.min_angle) +
           s.min_angle;
  }
  // Values in a gap between the sections land here too and extend this line backwards, below
  // max_angle_section_one when angles rise.
  return (value - s.section_two_start) / (static_cast<double>(s.max_value) - s.section_two_start) *
             (s.max_angle_section_two - s.max_angle_section_one) +
         s.max_angle_section_one;
}

Point centred_top_left(Point centre, int width, int height) {
  // static_cast truncates toward zero, also for negative coordinates.
  return {static_cast<int>(centre.x - width / 2.0), static_cast<int>(centre.y - height / 2.0)};
}

}  // namespace velodial
