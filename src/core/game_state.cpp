#include "core/game_state.h"

#include <cmath>

namespace velodial {

GameState::GameState(Clock clock) : clock_(std::move(clock)) { last_update_time = clock_(); }

void GameState::update(const DashboardReadings& r) {
  update(r.rpm, r.boost, r.temp, r.fuel, r.mph, r.gear, r.f_rollbar, r.r_rollbar, r.brake,
         r.boost_knob);
}

void GameState::update(int rpm_, int boost, int temp_, double fuel_, int mph_, int gear_,
                       int f_rollbar_, int r_rollbar_, int brake_, std::optional<int> boost_knob_) {
  rpm = rpm_;
  temp = temp_;
  fuel = fuel_;
  mph = mph_;
  gear.store(gear_);
  f_rollbar = f_rollbar_;
  r_rollbar = r_rollbar_;
  brake = brake_;
  update_boost(boost);
  // A frame with no knob point lit carries no knob reading: the knob cannot
  // be between positions, so the last position read is still the right one.
  if (boost_knob_) boost_knob = *boost_knob_;
}

ShownValues GameState::shown() const {
  return {rpm, cur_boost, temp, fuel, mph, gear.load(), f_rollbar, r_rollbar, brake, boost_knob};
}

void GameState::update_boost(int boost) {
  const double now = clock_();
  const double elapsed = now - last_update_time;
  if (boost < cur_boost) {
    cur_boost -= boost_drop_rate_per_second * elapsed;
  } else if (boost > cur_boost) {
    cur_boost += boost_climb_rate_per_second * elapsed;
  }
  // The digits jump in steps: follow them slowly, but never lag far behind.
  if (std::abs(boost - cur_boost) > 15) cur_boost = boost;
  last_update_time = now;
}

}  // namespace velodial
