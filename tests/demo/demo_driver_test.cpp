// The demo's self-driving car and its keys.

#include "tools/demo/demo_driver.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "core/settings.h"

namespace velodial::demo {
namespace {

constexpr double kTickS = 0.05;  // the window's timer

struct Extremes {
  int min_mph = 1000, max_mph = -1;
  int min_rpm = 100000, max_rpm = -1;
  int min_boost = 1000, max_boost = -1;
  std::set<int> rpm_values;
};

// Runs the car for `seconds` of simulated time, checking every value stays
// within what its LCD can show.
Extremes drive(DemoState& state, DemoDriver& driver, double seconds) {
  Extremes e;
  for (int i = 0; i < static_cast<int>(seconds / kTickS); ++i) {
    driver.step(state, kTickS);
    EXPECT_GE(state.rpm, 0);
    EXPECT_LE(state.rpm, DemoDriver::kRevLimit);
    EXPECT_GE(state.boost, 0);
    EXPECT_LE(state.boost, 99);
    EXPECT_GE(state.temp, 0);
    EXPECT_LE(state.temp, 999);
    EXPECT_GE(state.fuel_hundredths, 0);
    EXPECT_LE(state.fuel_hundredths, 9999);
    EXPECT_GE(state.mph, 0);
    EXPECT_LE(state.mph, 999);
    e.min_mph = std::min(e.min_mph, state.mph);
    e.max_mph = std::max(e.max_mph, state.mph);
    e.min_rpm = std::min(e.min_rpm, state.rpm);
    e.max_rpm = std::max(e.max_rpm, state.rpm);
    e.min_boost = std::min(e.min_boost, state.boost);
    e.max_boost = std::max(e.max_boost, state.boost);
    e.rpm_values.insert(state.rpm);
  }
  return e;
}

TEST(DemoDriver, LapsSpeedUpAndSlowDownInGear) {
  DemoState state;
  state.gear = 4;
  DemoDriver driver(state);
  drive(state, driver, 2 * DemoDriver::kLapSeconds);  // up to speed
  const int fuel_before = state.fuel_hundredths;
  const double distance_before = state.distance;
  const Extremes lap = drive(state, driver, DemoDriver::kLapSeconds);
  // Fast on the straight, much slower after braking; engine speed and boost
  // swing with it, so the needles have something to show.
  EXPECT_GT(lap.max_mph, 120);
  EXPECT_LT(lap.min_mph, lap.max_mph - 40);
  EXPECT_GT(lap.max_rpm, 7000);
  EXPECT_LT(lap.min_rpm, lap.max_rpm - 2500);
  EXPECT_GT(lap.rpm_values.size(), 50u);
  EXPECT_GT(lap.max_boost, 20);
  EXPECT_LT(lap.min_boost, 5);
  EXPECT_LT(state.fuel_hundredths, fuel_before);
  EXPECT_GT(state.distance, distance_before + 500);  // metres in a lap at speed
  EXPECT_GT(state.temp, 170);
  EXPECT_LT(state.temp, 240);
}

// The bundled skin shows what the dashboard can show: four rpm digits read
// at most 9999, so a tachometer beyond 10,000 or a rev light above the demo's
// rev limiter would never be reached. Driving itself, the demo lights the rev
// light now and then, in the gear it starts in and in a middle gear.
TEST(DemoDriver, ReachesTheBundledRevLightNowAndThen) {
  const SettingsFile overlay =
      SettingsFile::load(std::filesystem::path(VELODIAL_CONFIG_DIR) / "overlay.ini", "overlay.ini");
  const long long high_rpm = overlay.get_int("General", "high_rpm");
  EXPECT_LE(overlay.get_number("Tachometer", "max_value"), 10000);
  EXPECT_GE(overlay.get_number("Tachometer", "max_value"), 9999);
  EXPECT_LT(high_rpm, DemoDriver::kRevLimit);

  for (const int gear : {DemoState{}.gear, 3}) {
    SCOPED_TRACE("gear " + std::to_string(gear));
    DemoState state;
    state.gear = gear;
    DemoDriver driver(state);
    int ticks_lit = 0;
    int ticks_dark = 0;
    for (int i = 0; i < static_cast<int>(3 * DemoDriver::kLapSeconds / kTickS); ++i) {
      driver.step(state, kTickS);
      (state.rpm > high_rpm ? ticks_lit : ticks_dark) += 1;
    }
    EXPECT_GT(ticks_lit, 0);
    EXPECT_GT(ticks_dark, ticks_lit / 4);
  }
}

TEST(DemoDriver, RevLimiterHoldsTheLowGears) {
  DemoState state;
  state.gear = 1;
  DemoDriver driver(state);
  const Extremes e = drive(state, driver, 3 * DemoDriver::kLapSeconds);
  EXPECT_EQ(e.max_rpm, DemoDriver::kRevLimit);
  EXPECT_LE(e.max_mph, 72);
}

TEST(DemoDriver, NeutralCoastsToAStopWhileTheEngineRevs) {
  DemoState state;
  state.gear = 4;
  state.mph = 150;
  DemoDriver driver(state);
  state.gear = 0;
  const Extremes e = drive(state, driver, 4 * DemoDriver::kLapSeconds);
  EXPECT_EQ(state.mph, 0);
  EXPECT_GE(e.min_rpm, DemoDriver::kIdleRpm);
  EXPECT_GT(e.max_rpm, 6000);  // blipping the throttle on the "straight"
}

TEST(DemoDriver, AnEmptyTankIsRefilled) {
  DemoState state;
  state.fuel_hundredths = 2;  // 0.02 gallons
  DemoDriver driver(state);
  drive(state, driver, 10.0);
  EXPECT_GT(state.fuel_hundredths, 3900);
}

TEST(DemoDriver, LeavesTheDriversSettingsAlone) {
  DemoState state;
  state.gear = 5;
  state.front_rollbar = -1;
  state.rear_rollbar = 7;
  state.brake = 2;
  state.knob = 9;
  state.view = View::chase;
  DemoDriver driver(state);
  drive(state, driver, DemoDriver::kLapSeconds);
  EXPECT_EQ(state.gear, 5);
  EXPECT_EQ(state.front_rollbar, -1);
  EXPECT_EQ(state.rear_rollbar, 7);
  EXPECT_EQ(state.brake, 2);
  EXPECT_EQ(state.knob, 9);
  EXPECT_EQ(state.view, View::chase);
}

TEST(DemoDriver, TheKnobSetsHowMuchBoostBuilds) {
  auto peak_boost = [](int knob) {
    DemoState state;
    state.gear = 3;
    state.knob = knob;
    DemoDriver driver(state);
    return drive(state, driver, 2 * DemoDriver::kLapSeconds).max_boost;
  };
  EXPECT_LT(peak_boost(1) + 5, peak_boost(9));
}

struct KeyCase {
  char key;
  DemoState before;
  std::vector<std::string> lines;
  DemoState after;
};

DemoState with(int gear, int front, int rear, int brake, int knob, View view = View::cockpit) {
  DemoState s;
  s.gear = gear;
  s.front_rollbar = front;
  s.rear_rollbar = rear;
  s.brake = brake;
  s.knob = knob;
  s.view = view;
  return s;
}

TEST(DemoKeys, EachKeyChangesItsSettingWithinRange) {
  const std::vector<KeyCase> cases = {
      {'a', with(3, 0, 0, 0, 5), {"shift up", "gear 4"}, with(4, 0, 0, 0, 5)},
      {'a', with(0, 0, 0, 0, 5), {"shift up", "gear 1"}, with(1, 0, 0, 0, 5)},
      {'a', with(6, 0, 0, 0, 5), {"shift up", "gear 6"}, with(6, 0, 0, 0, 5)},
      {'z', with(4, 0, 0, 0, 5), {"shift down", "gear 3"}, with(3, 0, 0, 0, 5)},
      {'z', with(1, 0, 0, 0, 5), {"shift down", "gear 0"}, with(0, 0, 0, 0, 5)},
      {'z', with(0, 0, 0, 0, 5), {"shift down", "gear 0"}, with(0, 0, 0, 0, 5)},
      // A gear above six, given on the command line, can still be shifted down.
      {'z', with(9, 0, 0, 0, 5), {"shift down", "gear 8"}, with(8, 0, 0, 0, 5)},
      {'v', with(2, 0, 0, 0, 5), {"view chase"}, with(2, 0, 0, 0, 5, View::chase)},
      {'v', with(2, 0, 0, 0, 5, View::chase), {"view cockpit"}, with(2, 0, 0, 0, 5)},
      {'1', with(2, 0, 3, 3, 5), {"front rollbar -1"}, with(2, -1, 3, 3, 5)},
      {'1', with(2, -1, 3, 3, 5), {"front rollbar -1"}, with(2, -1, 3, 3, 5)},
      {'2', with(2, 6, 3, 3, 5), {"front rollbar 7"}, with(2, 7, 3, 3, 5)},
      {'2', with(2, 7, 3, 3, 5), {"front rollbar 7"}, with(2, 7, 3, 3, 5)},
      {'3', with(2, 3, 3, 3, 5), {"rear rollbar 2"}, with(2, 3, 2, 3, 5)},
      {'4', with(2, 3, 7, 3, 5), {"rear rollbar 7"}, with(2, 3, 7, 3, 5)},
      {'5', with(2, 3, 3, 0, 5), {"brake bias -1"}, with(2, 3, 3, -1, 5)},
      {'6', with(2, 3, 3, 3, 5), {"brake bias 4"}, with(2, 3, 3, 4, 5)},
      {'7', with(2, 3, 3, 3, 1), {"boost knob 1"}, with(2, 3, 3, 3, 1)},
      {'7', with(2, 3, 3, 3, 5), {"boost knob 4"}, with(2, 3, 3, 3, 4)},
      {'8', with(2, 3, 3, 3, 9), {"boost knob 9"}, with(2, 3, 3, 3, 9)},
      // Velodial's own shifter keys (t g y h u j), its clutch (c) and anything
      // else reach the game too: they must change nothing.
      {'t', with(2, 3, 3, 3, 5), {}, with(2, 3, 3, 3, 5)},
      {'c', with(2, 3, 3, 3, 5), {}, with(2, 3, 3, 3, 5)},
      {'\0', with(2, 3, 3, 3, 5), {}, with(2, 3, 3, 3, 5)},
  };
  for (const KeyCase& c : cases) {
    SCOPED_TRACE(std::string("key '") + c.key + "' from gear " + std::to_string(c.before.gear));
    DemoState state = c.before;
    EXPECT_EQ(handle_demo_key(c.key, state), c.lines);
    EXPECT_EQ(state.gear, c.after.gear);
    EXPECT_EQ(state.front_rollbar, c.after.front_rollbar);
    EXPECT_EQ(state.rear_rollbar, c.after.rear_rollbar);
    EXPECT_EQ(state.brake, c.after.brake);
    EXPECT_EQ(state.knob, c.after.knob);
    EXPECT_EQ(state.view, c.after.view);
  }
}

}  // namespace
}  // namespace velodial::demo
