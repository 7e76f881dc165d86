#include "core/game_state.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "manual_clock.h"

namespace velodial {
namespace {

using test::ManualClock;

TEST(GameState, StartsWithItsInitialValues) {
  ManualClock time;
  time.now = 1234.5;
  const GameState state(time.clock());
  EXPECT_EQ(state.rpm, 0);
  EXPECT_EQ(state.temp, 0);
  EXPECT_EQ(state.fuel, 0.0);
  EXPECT_EQ(state.mph, 0);
  EXPECT_EQ(state.gear.load(), 1);
  EXPECT_EQ(state.cur_boost, 30.0);
  EXPECT_EQ(state.f_rollbar, 0);
  EXPECT_EQ(state.r_rollbar, 0);
  EXPECT_EQ(state.brake, 0);
  EXPECT_EQ(state.boost_knob, 1);
  EXPECT_EQ(state.last_update_time, 1234.5);
  EXPECT_EQ(state.boost_drop_rate_per_second, 0.0);
  EXPECT_EQ(state.boost_climb_rate_per_second, 0.0);
}

TEST(GameState, BoostMovesAtItsRatesAndSnapsWhenFarOff) {
  struct Step {
    double at;  // clock time of the update
    int reading;
    double expected;  // cur_boost afterwards
  };
  struct Case {
    const char* name;
    double start;  // cur_boost before the first update (the state is made at time 0)
    double climb, drop;
    std::vector<Step> steps;
  };
  const Case cases[] = {
      {"a climb step of 20 stays below the reading's reach", 30, 10, 0, {{2, 45, 50}}},
      {"a climb step of exactly 30 ends 15 off: no snap", 30, 15, 0, {{2, 45, 60}}},
      {"a climb step of 31 ends 16 off: snap", 30, 31, 0, {{1, 45, 45}}},
      {"reading 46 with a step below 1: snap", 30, 0.5, 0, {{1, 46, 46}}},
      {"no rates: only snapping moves it",
       30,
       0,
       0,
       {{1, 45, 30}, {2, 46, 46}, {3, 31, 46}, {4, 30, 30}, {5, 15, 30}, {6, 14, 14}}},
      {"reading equal: unchanged whatever the rates", 30, 100, 100, {{1, 30, 30}, {9, 30, 30}}},
      {"overshoot, then back down at the drop rate", 40, 20, 4, {{0.5, 42, 50}, {1.5, 42, 46}}},
      // The step is not limited by the reading: it may pass it and come back.
      {"falls at the drop rate, passing the reading",
       30,
       50,
       5,
       {{1, 20, 25}, {2.5, 20, 17.5}, {4.5, 20, 20}, {5, 20, 20}}},
      {"the elapsed time runs from the previous update",
       30,
       2,
       2,
       {{10, 45, 50}, {10.5, 40, 49}, {13, 40, 44}}},
      // The first update counts all the time since the state was made,
      // including the wait for the game: here a big step that overshoots by
      // more than 15, so the value snaps to the reading.
      {"the first update after a long wait", 30, 1, 1, {{120, 50, 50}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ManualClock time;
    GameState state(time.clock());
    state.cur_boost = c.start;
    state.boost_climb_rate_per_second = c.climb;
    state.boost_drop_rate_per_second = c.drop;
    for (const Step& s : c.steps) {
      SCOPED_TRACE("update at " + std::to_string(s.at) + " reading " + std::to_string(s.reading));
      time.now = s.at;
      state.update_boost(s.reading);
      EXPECT_DOUBLE_EQ(state.cur_boost, s.expected);
      EXPECT_EQ(state.last_update_time, s.at);
    }
  }
}

TEST(GameState, UpdateTakesOverTheReadingAndSmoothsOnlyBoost) {
  ManualClock time;
  GameState state(time.clock());
  state.boost_climb_rate_per_second = 4;
  time.now = 1;
  state.update(DashboardReadings{7450, 38, 212, 34.56, 187, 4, 3, -1, 7, 6});
  EXPECT_EQ(state.rpm, 7450);
  EXPECT_EQ(state.temp, 212);
  EXPECT_EQ(state.fuel, 34.56);
  EXPECT_EQ(state.mph, 187);
  EXPECT_EQ(state.gear.load(), 4);
  EXPECT_EQ(state.f_rollbar, 3);
  EXPECT_EQ(state.r_rollbar, -1);
  EXPECT_EQ(state.brake, 7);
  EXPECT_EQ(state.boost_knob, 6);
  EXPECT_DOUBLE_EQ(state.cur_boost, 34);  // 30 + 4 per second for one second
  EXPECT_EQ(state.last_update_time, 1);
  // The cockpit shows the smoothed boost, not the reading.
  EXPECT_EQ(state.shown(), (ShownValues{7450, 34, 212, 34.56, 187, 4, 3, -1, 7, 6}));

  // A frame with no lit knob point keeps the knob where it was; the rest is
  // taken over as before.
  time.now = 2;
  state.update(DashboardReadings{0, 38, 0, 0.0, 0, 0, -1, 0, 0, std::nullopt});
  EXPECT_EQ(state.boost_knob, 6);
  EXPECT_EQ(state.gear.load(), 0);
  EXPECT_EQ(state.f_rollbar, -1);
  EXPECT_DOUBLE_EQ(state.cur_boost, 38);
  EXPECT_EQ(state.shown(), (ShownValues{0, 38, 0, 0.0, 0, 0, -1, 0, 0, 6}));
}

}  // namespace
}  // namespace velodial
