#pragma once

#include <atomic>

#include "core/clock.h"
#include "core/dashboard_reader.h"
#include "core/dashboard_values.h"

namespace velodial {

// The latest dashboard values. The watch thread is its only writer; the gear
// listener reads `gear` from its own thread, so that one field is atomic.
class GameState {
 public:
  explicit GameState(Clock clock = system_clock());

  // Takes over a reading; only the boost is smoothed.
  void update(const DashboardReadings& readings);
  void update(int rpm, int boost, int temp, double fuel, int mph, int gear, int f_rollbar,
              int r_rollbar, int brake, std::optional<int> boost_knob);
  // Moves `cur_boost` toward the reading at the configured rates, snapping to
  // it when more than 15 away.
  void update_boost(int boost);

  // The values as the cockpit shows them: the smoothed boost, the knob kept.
  ShownValues shown() const;

  int rpm = 0;
  int temp = 0;
  double fuel = 0;
  int mph = 0;
  std::atomic<int> gear{1};
  double cur_boost = 30;
  int f_rollbar = 0;
  int r_rollbar = 0;
  int brake = 0;
  int boost_knob = 1;
  double last_update_time = 0;
  double boost_drop_rate_per_second = 0;
  double boost_climb_rate_per_second = 0;

 private:
  Clock clock_;
};

}  // namespace velodial
