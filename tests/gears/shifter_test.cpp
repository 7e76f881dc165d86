// The H-shifter's passes, run through the real listener loop with a scripted
// keyboard, a scripted dashboard gear and a sleeper that marks the end of each
// pass. Each scenario is a list of passes: what the driver holds and what the
// dashboard shows during the pass, and what the pass must do.
//
// A pass's record is written as one token per event, in order:
//   U  shift-up sent      u  the upshift pause after it
//   D  shift-down sent    d  the downshift pause after it
//   S  the grinding sound started (it was not playing before)
// The pause that ends each pass is the boundary between records.

#include "app/gears/shifter.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

#include "core/game_state.h"
#include "core/stop_event.h"
#include "scripted_platform.h"

namespace velodial {
namespace {

using test::ScriptedKeyboard;

constexpr Key kLeverKeys[6] = {Key::t, Key::g, Key::y, Key::h, Key::u, Key::j};
constexpr Key kClutch = Key::c;
constexpr Key kShiftUp = Key::a;
constexpr Key kShiftDown = Key::z;
constexpr double kUpshiftDelay = 0.1;
constexpr double kDownshiftDelay = 0.2;
constexpr double kListenerDelay = 0.05;

ShifterSettings test_settings(bool clutch_on) {
  ShifterSettings s;
  const char* names[6] = {"t", "g", "y", "h", "u", "j"};
  for (int i = 0; i < 6; ++i) s.shifter_gear_keys[i] = {names[i], {kLeverKeys[i]}};
  s.clutch_key = {"c", {kClutch}};
  s.icr2_shiftup_key = {"a", {kShiftUp}};
  s.icr2_shiftdown_key = {"z", {kShiftDown}};
  s.upshift_delay = kUpshiftDelay;
  s.downshift_delay = kDownshiftDelay;
  s.key_listener_delay = kListenerDelay;
  s.hshifter_on = true;
  s.clutch_on = clutch_on;
  return s;
}

// Plays like the mixer channel: `play` starts only when not playing.
class FakeSound : public GrindingSound {
 public:
  explicit FakeSound(std::string& log) : log_(log) {}
  void play() override {
    if (playing) return;
    playing = true;
    log_ += 'S';
  }
  void stop() override { playing = false; }
  bool playing = false;

 private:
  std::string& log_;
};

// What one pass meets, then what it must do. Fields left out keep their
// defaults: no clutch, the dashboard unchanged, nothing sent, no sound.
struct Pass {
  std::vector<int> levers;        // shifter positions whose keys are held
  bool clutch = false;            // clutch key held
  std::optional<int> game_gear;   // the dashboard's gear; unset: as it was
  bool sound_ran_out = false;     // the previous play ended before this pass
  bool stop_during_pass = false;  // the stop event is set at the pass's first pause
  std::string expected;           // the pass's record (see above)
  bool grinding_after = false;    // the sound is playing when the pass ends
};

// One Shifter with its keyboard, dashboard and sound; `run` performs one
// listener run over the given passes and checks each pass's record.
class ShifterHarness {
 public:
  explicit ShifterHarness(bool clutch_on)
      : sound_(log_),
        shifter_(test_settings(clutch_on), keyboard_, sound_,
                 [this](double seconds, const StopEvent&) { pause(seconds); }) {
    keyboard_.on_send([this](const KeyCombo& keys) {
      log_ += keys == KeyCombo{kShiftUp} ? 'U' : keys == KeyCombo{kShiftDown} ? 'D' : '?';
    });
  }

  void run(const std::vector<Pass>& passes) {
    ASSERT_FALSE(passes.empty());
    passes_ = &passes;
    records_.clear();
    current_ = 0;
    stop_.clear();
    prepare(0);
    shifter_.gear_change_listener(gs_, stop_);
    ASSERT_EQ(records_.size(), passes.size()) << "passes run";
    for (std::size_t i = 0; i < passes.size(); ++i) {
      EXPECT_EQ(records_[i].log, passes[i].expected) << "pass " << i + 1;
      EXPECT_EQ(records_[i].grinding, passes[i].grinding_after) << "sound after pass " << i + 1;
    }
  }

  const ShiftState& state() const { return shifter_.state(); }
  GameState& game() { return gs_; }

 private:
  struct Record {
    std::string log;
    bool grinding = false;
  };

  void prepare(std::size_t index) {
    const Pass& pass = (*passes_)[index];
    keyboard_.release_all();
    for (int lever : pass.levers) keyboard_.hold(kLeverKeys[lever - 1]);
    if (pass.clutch) keyboard_.hold(kClutch);
    if (pass.game_gear) gs_.gear = *pass.game_gear;
    if (pass.sound_ran_out) sound_.playing = false;
    log_.clear();
    first_pause_ = true;
  }

  void pause(double seconds) {
    const Pass& pass = (*passes_)[current_];
    if (first_pause_ && pass.stop_during_pass) stop_.set();
    first_pause_ = false;
    if (seconds == kListenerDelay) {
      records_.push_back({log_, sound_.playing});
      if (++current_ < passes_->size()) {
        prepare(current_);
      } else {
        stop_.set();
      }
    } else {
      log_ += seconds == kUpshiftDelay ? 'u' : seconds == kDownshiftDelay ? 'd' : '?';
    }
  }

  ScriptedKeyboard keyboard_;
  std::string log_;
  FakeSound sound_;
  GameState gs_;
  StopEvent stop_;
  Shifter shifter_;
  const std::vector<Pass>* passes_ = nullptr;
  std::vector<Record> records_;
  std::size_t current_ = 0;
  bool first_pause_ = true;
};

struct Scenario {
  const char* name;
  bool clutch_on;
  std::vector<std::vector<Pass>> runs;  // listener runs, one after the other
};

void PrintTo(const Scenario& s, std::ostream* os) { *os << s.name; }

class ShifterScenario : public ::testing::TestWithParam<Scenario> {};

TEST_P(ShifterScenario, PassByPass) {
  const Scenario& scenario = GetParam();
  ShifterHarness harness(scenario.clutch_on);
  for (std::size_t r = 0; r < scenario.runs.size(); ++r) {
    SCOPED_TRACE("listener run " + std::to_string(r + 1));
    harness.run(scenario.runs[r]);
  }
}

// Plain mode: the held key is the target; with no key held the target stays.
const Scenario kPlainScenarios[] = {
    {"gear_2_to_5_three_upshifts_then_locked_until_the_dashboard_shows_5",
     false,
     {{
         {.levers = {5}, .game_gear = 2, .expected = "UuUuUu"},
         {.levers = {5}, .game_gear = 2},
         {.levers = {5}, .game_gear = 3},
         {.levers = {5}, .game_gear = 4},
         {.levers = {5}, .game_gear = 5},
         // Shown 5 once, so the lock is open: a later drop is corrected.
         {.levers = {5}, .game_gear = 4, .expected = "Uu"},
     }}},
    {"keys_2_and_4_held_the_lower_wins",
     false,
     {{
         {.levers = {2, 4}, .game_gear = 4, .expected = "DdDd"},
         {.levers = {4, 2}, .game_gear = 2},
     }}},
    {"failed_gear_reading_of_0_sends_three_upshifts",
     false,
     {{
         {.levers = {3}, .game_gear = 3},
         {.levers = {}, .game_gear = 0, .expected = "UuUuUu"},
     }}},
    {"no_key_held_keeps_the_target",
     false,
     {{
         {.levers = {4}, .game_gear = 4},
         {.levers = {}, .game_gear = 4},
         {.levers = {}, .game_gear = 3, .expected = "Uu"},
     }}},
    {"a_lost_shift_stays_locked_until_the_game_gear_is_selected",
     false,
     {{
         {.levers = {3}, .game_gear = 1, .expected = "UuUu"},
         {.levers = {3}, .game_gear = 2},
         {.levers = {3}, .game_gear = 2},
         {.levers = {2}, .game_gear = 2},
         {.levers = {3}, .game_gear = 2, .expected = "Uu"},
     }}},
    {"first_run_targets_gear_1",
     false,
     {{
         {.levers = {}, .game_gear = 3, .expected = "DdDd"},
     }}},
    // Stopped, the game may no longer be in front to take the keys; the next
    // run shifts from whatever gear the dashboard then shows.
    {"a_shift_sequence_sends_nothing_more_once_stop_is_set_during_it",
     false,
     {{
         {.levers = {6}, .game_gear = 2, .stop_during_pass = true, .expected = "Uu"},
     }}},
    {"the_target_survives_a_restart_but_the_lock_does_not",
     false,
     {{
          {.levers = {3}, .game_gear = 1, .expected = "UuUu"},
          {.levers = {}, .game_gear = 1},
      },
      {
          {.levers = {}, .game_gear = 1, .expected = "UuUu"},
      }}},
};
INSTANTIATE_TEST_SUITE_P(Plain, ShifterScenario, ::testing::ValuesIn(kPlainScenarios),
                         [](const auto& info) { return std::string(info.param.name); });

// Clutch mode: a gear is taken only with the clutch held, and shifted into
// when it is released; without the clutch, out of neutral, the gears grind.
const Scenario kClutchScenarios[] = {
    {"grinding_from_neutral_without_clutch",
     true,
     {{
         {.levers = {}, .game_gear = 1},
         {.levers = {3}, .expected = "S", .grinding_after = true},
         // The clutch pressed afterwards does not take the gear, and while it
         // is held the sound is not restarted.
         {.levers = {3}, .clutch = true, .grinding_after = true},
         {.levers = {3}, .clutch = true, .sound_ran_out = true},
         {.levers = {3}, .expected = "S", .grinding_after = true},
         {.levers = {3}, .grinding_after = true},
         {.levers = {3}, .sound_ran_out = true, .expected = "S", .grinding_after = true},
         // Neutral stops the sound and clears the grind.
         {.levers = {}},
         {.levers = {3}, .clutch = true},
         {.levers = {3}, .expected = "UuUu"},
     }}},
    {"clutch_held_lever_into_4_then_released_two_upshifts_then_5_without_neutral_nothing",
     true,
     {{
         {.levers = {}, .game_gear = 2},
         {.levers = {4}, .clutch = true},
         {.levers = {4}, .expected = "UuUu"},
         {.levers = {4}, .game_gear = 4},
         {.levers = {5}, .clutch = true},
         {.levers = {5}},
         {.levers = {5}},
     }}},
    {"after_neutral_the_next_gear_is_shifted",
     true,
     {{
         {.levers = {}, .game_gear = 2},
         {.levers = {4}, .clutch = true},
         {.levers = {4}, .expected = "UuUu"},
         {.levers = {}, .clutch = true, .game_gear = 4},
         {.levers = {5}, .clutch = true},
         {.levers = {5}, .expected = "Uu"},
     }}},
    {"downshift_with_the_clutch",
     true,
     {{
         {.levers = {}, .game_gear = 4},
         {.levers = {2}, .clutch = true},
         {.levers = {2}, .clutch = true},
         {.levers = {2}, .expected = "DdDd"},
     }}},
    {"lever_already_in_the_game_gear_sends_nothing_and_locks_until_neutral",
     true,
     {{
         {.levers = {}, .game_gear = 3},
         {.levers = {3}, .clutch = true},
         {.levers = {3}},
         // Shifting stays locked even when the dashboard changes.
         {.levers = {3}, .game_gear = 2},
         {.levers = {}},
         {.levers = {3}, .clutch = true},
         {.levers = {3}, .expected = "Uu"},
     }}},
    {"first_run_seeing_neutral_targets_neutral_and_sends_nothing",
     true,
     {{
         {.levers = {}, .game_gear = 3},
         {.levers = {}, .game_gear = 3},
     }}},
    {"first_run_seeing_a_gear_without_clutch_does_not_grind_and_shifts_toward_1",
     true,
     {{
         {.levers = {3}, .game_gear = 3, .expected = "DdDd"},
         {.levers = {3}, .game_gear = 1},
     }}},
    {"a_grind_survives_a_restart",
     true,
     {{
          {.levers = {}, .game_gear = 1},
          {.levers = {3}, .expected = "S", .grinding_after = true},
      },
      {
          {.levers = {3}, .clutch = true, .sound_ran_out = true},
          {.levers = {3}, .expected = "S", .grinding_after = true},
          {.levers = {}},
      }}},
    {"the_lock_is_released_by_a_restart",
     true,
     {{
          {.levers = {}, .game_gear = 1},
          {.levers = {3}, .clutch = true},
          {.levers = {3}, .expected = "UuUu"},
          // The shifts were lost: the game stays in 1, and shifting is locked.
          {.levers = {3}},
      },
      {
          {.levers = {3}, .expected = "UuUu"},
      }}},
};
INSTANTIATE_TEST_SUITE_P(Clutch, ShifterScenario, ::testing::ValuesIn(kClutchScenarios),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Shifter, StateAfterRuns) {
  // The state the scenarios imply, checked directly where it matters to the
  // next run: the lower of two held keys is the target; neutral is target 0.
  ShifterHarness plain(false);
  plain.run({{.levers = {2, 4}, .game_gear = 2}});
  EXPECT_EQ(plain.state().target_gear, 2);
  EXPECT_EQ(plain.state().pressed_gear, 2);

  ShifterHarness clutch(true);
  clutch.run({{.levers = {}, .game_gear = 3}});
  EXPECT_EQ(clutch.state().target_gear, 0);
  EXPECT_FALSE(clutch.state().gears_grind);
  clutch.run({{.levers = {4}, .expected = "S", .grinding_after = true}});
  EXPECT_TRUE(clutch.state().gears_grind);
  EXPECT_FALSE(clutch.state().clutch_engaged);
}

TEST(Shifter, ShiftKeysMayBeCombinations) {
  // A lever bound to "shift+k" counts only with both keys held, and the game's
  // shift key is sent as the whole combination.
  ShifterSettings settings = test_settings(false);
  settings.shifter_gear_keys[2] = {"shift+k", {Key::shift, Key::k}};
  settings.icr2_shiftup_key = {"ctrl+a", {Key::ctrl, Key::a}};
  ScriptedKeyboard keyboard;
  std::string log;
  FakeSound sound(log);
  StopEvent stop;
  int passes = 0;
  Shifter shifter(settings, keyboard, sound, [&](double seconds, const StopEvent&) {
    if (seconds == kListenerDelay && ++passes == 1) stop.set();
  });
  GameState gs;
  gs.gear = 1;

  keyboard.hold(Key::k);
  EXPECT_EQ(shifter.detect_pressed_gear(), 0);
  keyboard.hold(Key::right_shift);
  EXPECT_EQ(shifter.detect_pressed_gear(), 3);

  shifter.gear_change_listener(gs, stop);
  EXPECT_EQ(keyboard.sent(), (std::vector<KeyCombo>{{Key::ctrl, Key::a}, {Key::ctrl, Key::a}}));
}

}  // namespace
}  // namespace velodial
