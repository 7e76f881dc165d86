#pragma once

// The demo game's behaviour: a car that drives itself around a notional lap,
// and the keys the window answers to. No Qt here, so tests drive it directly.

#include <string>
#include <vector>

#include "tools/demo/demo_frame.h"

namespace velodial::demo {

// The highest gear the shift keys reach; gear 0 is neutral.
inline constexpr int kMaxDrivingGear = 6;

// Moves the dashboard along over time: the throttle follows a repeating lap
// of full throttle, lifting, braking and a partial-throttle corner; speed,
// engine speed, boost, temperature and fuel follow it and the gear the driver
// has chosen. The gear, rollbars, brake bias and knob are the driver's: the
// driver reads them but never changes them.
class DemoDriver {
 public:
  explicit DemoDriver(const DemoState& start);

  // Advances the car by `seconds` and writes the new values into `state`.
  void step(DemoState& state, double seconds);

  // The throttle (0 to 1) and the brake (0 to 1) at a time in the lap.
  static double throttle_at(double lap_seconds);
  static double brake_at(double lap_seconds);
  static constexpr double kLapSeconds = 12.0;
  static constexpr int kRevLimit = 9800;
  static constexpr int kIdleRpm = 1800;
  static constexpr double kFullTank = 40.0;

 private:
  double lap_time_s_ = 0;
  double speed_mph_;
  double rpm_;
  double boost_;
  double temp_;
  double fuel_;
};

// The keys of the demo window, by the character they type (lower case):
//   a  shift up (the game's shift-up key)      z  shift down
//   v  cockpit view <-> chase view
//   1  front rollbar softer    2  front rollbar stiffer
//   3  rear rollbar softer     4  rear rollbar stiffer
//   5  brake bias rearward     6  brake bias forward
//   7  boost knob down         8  boost knob up
// Applies one key to the state and returns the lines to print, for example
// "shift up" then "gear 3". Any other key changes nothing and returns nothing.
std::vector<std::string> handle_demo_key(char key, DemoState& state);

}  // namespace velodial::demo
