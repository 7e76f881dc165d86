#include "tools/demo/demo_driver.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace velodial::demo {
namespace {

// Road speed at the rev limit in each gear; index 0 is neutral.
constexpr std::array<double, kMaxDrivingGear + 1> kTopSpeedMph = {0, 72, 104, 134, 162, 188, 214};

double top_speed(int gear) {
  return kTopSpeedMph[static_cast<std::size_t>(std::clamp(gear, 0, kMaxDrivingGear))];
}

// Moves `value` toward `target`, covering the fraction `rate * seconds` of the gap.
double approach(double value, double target, double rate, double seconds) {
  return value + (target - value) * std::min(1.0, rate * seconds);
}

}  // namespace

DemoDriver::DemoDriver(const DemoState& start)
    : speed_mph_(start.mph),
      rpm_(start.rpm),
      boost_(start.boost),
      temp_(start.temp),
      fuel_(start.fuel_hundredths / 100.0) {}

double DemoDriver::throttle_at(double t) {
  t = std::fmod(t, kLapSeconds);
  if (t < 7.0) return 1.0;   // the straight
  if (t < 8.5) return 0.3;   // lifting for the turn
  if (t < 10.0) return 0.0;  // braking
  return 0.6;                // through the corner
}

double DemoDriver::brake_at(double t) {
  t = std::fmod(t, kLapSeconds);
  return (t >= 8.5 && t < 10.0) ? 1.0 : 0.0;
}

void DemoDriver::step(DemoState& state, double seconds) {
  if (seconds <= 0) return;
  lap_time_s_ = std::fmod(lap_time_s_ + seconds, kLapSeconds);
  const double throttle = throttle_at(lap_time_s_);
  const double brake = brake_at(lap_time_s_);
  const int gear = std::clamp(state.gear, 0, kMaxDrivingGear);
  const int knob = std::clamp(state.knob, 1, 9);

  // Speed: more pull in the low gears and with the knob turned up, drag
  // growing with the square of the speed, and the rev limiter.
  const double pull = gear > 0 ? throttle * (34.0 - 3.5 * gear) * (0.8 + 0.04 * knob) : 0.0;
  const double drag = 2.0 + 0.00042 * speed_mph_ * speed_mph_;
  speed_mph_ += (pull - drag - 45.0 * brake) * seconds;
  speed_mph_ = std::clamp(speed_mph_, 0.0, gear > 0 ? top_speed(gear) : 999.0);

  // Engine speed follows the wheels in gear, the throttle in neutral.
  const double rpm_target =
      gear > 0 ? speed_mph_ / top_speed(gear) * kRevLimit : kIdleRpm + throttle * 6000.0;
  rpm_ = approach(rpm_, std::clamp(rpm_target, double(kIdleRpm), double(kRevLimit)), 8.0, seconds);

  // Boost builds with the throttle; the knob sets how much.
  boost_ = approach(boost_, throttle * (30.0 + 1.5 * knob) * (rpm_ / kRevLimit), 3.0, seconds);

  // The water warms slowly with hard running.
  temp_ = approach(temp_, 168.0 + 48.0 * rpm_ / kRevLimit + 2.0 * (knob - 5), 0.05, seconds);

  // Fuel burns with the throttle and the boost; an empty tank is refilled, as
  // if the car had stopped in the pits.
  fuel_ -= (0.004 + 0.02 * throttle * (0.6 + 0.08 * knob)) * seconds;
  if (fuel_ <= 0) fuel_ = kFullTank;

  state.mph = static_cast<int>(std::lround(speed_mph_));
  state.rpm = static_cast<int>(std::lround(rpm_));
  state.boost = std::clamp(static_cast<int>(std::lround(boost_)), 0, 99);
  state.temp = std::clamp(static_cast<int>(std::lround(temp_)), 0, 999);
  state.fuel_hundredths = std::clamp(static_cast<int>(std::lround(fuel_ * 100)), 0, 9999);
  state.distance += speed_mph_ * 0.44704 * seconds;  // metres
}

std::vector<std::string> handle_demo_key(char key, DemoState& state) {
  auto setting = [](const char* name, int& value, int change, int low, int high) {
    value = std::clamp(value + change, low, high);
    return std::vector<std::string>{std::string(name) + ' ' + std::to_string(value)};
  };
  switch (key) {
    case 'a':
      if (state.gear < kMaxDrivingGear) ++state.gear;
      return {"shift up", "gear " + std::to_string(state.gear)};
    case 'z':
      if (state.gear > 0) --state.gear;
      return {"shift down", "gear " + std::to_string(state.gear)};
    case 'v':
      state.view = state.view == View::cockpit ? View::chase : View::cockpit;
      return {state.view == View::cockpit ? "view cockpit" : "view chase"};
    case '1':
      return setting("front rollbar", state.front_rollbar, -1, -1, 7);
    case '2':
      return setting("front rollbar", state.front_rollbar, +1, -1, 7);
    case '3':
      return setting("rear rollbar", state.rear_rollbar, -1, -1, 7);
    case '4':
      return setting("rear rollbar", state.rear_rollbar, +1, -1, 7);
    case '5':
      return setting("brake bias", state.brake, -1, -1, 7);
    case '6':
      return setting("brake bias", state.brake, +1, -1, 7);
    case '7':
      return setting("boost knob", state.knob, -1, 1, 9);
    case '8':
      return setting("boost knob", state.knob, +1, 1, 9);
    default:
      return {};
  }
}

}  // namespace velodial::demo
