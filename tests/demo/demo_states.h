#pragma once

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

}  // namespace velodial::demo
