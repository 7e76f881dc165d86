// The two-section needle scale and the centring of a turned picture: plain
// arithmetic, tested without Qt.

#include "core/gauge_scale.h"

#include <gtest/gtest.h>

namespace velodial {
namespace {

TEST(GaugeScale, AnglesFollowTwoStraightSectionsWithoutClamping) {
  const GaugeScale even{0, 200, 100, 100, 120, 0, -120};
  const GaugeScale gap{0, 200, 100, 120, 120, 0, -120};
  struct Case {
    const GaugeScale* scale;
    double value;
    double angle;
  };
  const Case cases[] = {
      {&even, 0, 120},
      {&even, 50, 60},
      {&even, 100, 0},  // 100 still in section one
      {&even, 150, -60},
      {&even, 200, -120},
      {&even, 250, -180},  // beyond max_value: section two's line goes on
      {&even, -50, 180},   // below min_value: section one's line goes on
      {&even, 100.5, -0.6},
      // Between section_one_end and section_two_start the value already
      // belongs to section two, measured from its start.
      {&gap, 110, 15},
      {&gap, 120, 0},
      {&gap, 160, -60},
  };
  for (const Case& c : cases) {
    EXPECT_NEAR(gauge_angle(*c.scale, c.value), c.angle, 1e-9) << "value " << c.value;
  }
}

TEST(GaugeScale, SectionsMayTurnAtDifferentRates) {
  // A tachometer with a compressed low range: 0-6000 over 75 degrees, then
  // 6000-14000 over 195 degrees.
  const GaugeScale tach{0, 14000, 6000, 6000, 135, 60, -135};
  EXPECT_DOUBLE_EQ(gauge_angle(tach, 3000), 97.5);
  EXPECT_DOUBLE_EQ(gauge_angle(tach, 6000), 60);
  EXPECT_DOUBLE_EQ(gauge_angle(tach, 10000), -37.5);
  EXPECT_DOUBLE_EQ(gauge_angle(tach, 14000), -135);
}

TEST(GaugeScale, TurnedPictureIsCentredWithTruncation) {
  struct Case {
    Point centre;
    int width, height;
    Point top_left;
  };
  const Case cases[] = {
      {{400, 300}, 101, 21, {349, 289}},  // a 21 x 101 needle turned by 90 degrees
      {{400, 300}, 21, 101, {389, 249}}, {{400, 300}, 20, 100, {390, 250}},
      {{10, 5}, 41, 31, {-10, -10}},  // -10.5 and -10.5 truncate toward zero
      {{0, 0}, 3, 1, {-1, 0}},        // -1.5 -> -1, -0.5 -> 0
  };
  for (const Case& c : cases) {
    EXPECT_EQ(centred_top_left(c.centre, c.width, c.height), c.top_left)
        << c.width << " x " << c.height;
  }
}

}  // namespace
}  // namespace velodial
