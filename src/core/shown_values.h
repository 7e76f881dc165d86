#pragma once

namespace velodial {

// The ten values the cockpit shows, as the game state holds them after a
// reading: what the overlay draws. The boost is the smoothed one the needle
// shows, and the knob the last position read.
struct ShownValues {
  int rpm = 0;
  double boost = 0;
  int temp = 0;
  double fuel = 0;
  int mph = 0;
  int gear = 0;
  int f_rollbar = 0;
  int r_rollbar = 0;
  int brake = 0;
  int boost_knob = 1;
  friend bool operator==(const ShownValues&, const ShownValues&) = default;
};

}  // namespace velodial
