#pragma once

#include <gtest/gtest.h>

#include <optional>

#include "core/dashboard_reader.h"
#include "tools/demo/demo_frame.h"

namespace velodial::demo {

// A cockpit-view dashboard with every value given, for tables of states.
inline DemoState cockpit_state(int rpm, int boost, int temp, int fuel_hundredths, int mph, int gear,
                               int front_rollbar, int rear_rollbar, int brake, int knob) {
  DemoState s;
  s.rpm = rpm;
  s.boost = boost;
  s.temp = temp;
  s.fuel_hundredths = fuel_hundredths;
  s.mph = mph;
  s.gear = gear;
  s.front_rollbar = front_rollbar;
  s.rear_rollbar = rear_rollbar;
  s.brake = brake;
  s.knob = knob;
  s.view = View::cockpit;
  return s;
}

// The reader's values equal the state the demo shows.
inline void expect_reads_back(const DashboardReadings& r, const DemoState& s) {
  EXPECT_EQ(r.rpm, s.rpm);
  EXPECT_EQ(r.boost, s.boost);
  EXPECT_EQ(r.temp, s.temp);
  EXPECT_NEAR(r.fuel, s.fuel_hundredths / 100.0, 1e-9);
  EXPECT_EQ(r.mph, s.mph);
  EXPECT_EQ(r.gear, s.gear);
  EXPECT_EQ(r.f_rollbar, s.front_rollbar);
  EXPECT_EQ(r.r_rollbar, s.rear_rollbar);
  EXPECT_EQ(r.brake, s.brake);
  EXPECT_EQ(r.boost_knob, std::optional<int>(s.knob));
}

}  // namespace velodial::demo
