#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <vector>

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

// Every digit 0 to 9 in every place, every bar reading -1 to 7 on each bar,
// every knob position, neutral and every gear; then numbers with blank
// leading digits and mixed digits.
inline std::vector<DemoState> dashboard_states() {
  std::vector<DemoState> states;
  for (int d = 0; d <= 9; ++d) {
    const int bar = d - 1 < 8 ? d - 1 : 7;  // -1 ... 7, then 7 again
    states.push_back(cockpit_state(1111 * d, 11 * d, 111 * d, 1111 * d, 111 * d, d, bar, 6 - bar,
                                   (bar + 4) % 9 - 1, d % 9 + 1));
  }
  states.push_back(cockpit_state(850, 7, 95, 5, 9, 0, -1, -1, -1, 1));
  states.push_back(cockpit_state(5, 0, 0, 510, 0, 1, 7, 7, 7, 9));
  states.push_back(cockpit_state(1234, 56, 789, 1203, 405, 6, 0, 1, 2, 4));
  states.push_back(cockpit_state(9870, 65, 210, 9807, 230, 3, 5, 3, 1, 7));
  states.push_back(cockpit_state(1000, 10, 100, 1000, 100, 2, 2, 4, 6, 2));
  states.back().distance = 123.4;  // the scenery moves; the dashboard must not care
  return states;
}

}  // namespace velodial::demo
