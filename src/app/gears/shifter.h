#pragma once

#include <string>

#include "core/clock.h"
#include "core/game_state.h"
#include "core/key_names.h"
#include "core/stop_event.h"
#include "platform/keyboard.h"

namespace velodial {

// The keys and timings of the H-shifter, as read from the main settings file.
// Each key is kept both as written (for the settings block) and as parsed.
struct ShifterKey {
  std::string name;
  KeyCombo keys;
};

struct ShifterSettings {
  ShifterKey shifter_gear_keys[6];  // shifter positions 1 to 6
  ShifterKey clutch_key;
  ShifterKey icr2_shiftup_key;
  ShifterKey icr2_shiftdown_key;
  double upshift_delay = 0;       // seconds after each shift-up sent
  double downshift_delay = 0;     // seconds after each shift-down sent
  double key_listener_delay = 0;  // seconds after each pass
  bool hshifter_on = false;
  bool clutch_on = false;
};

// The grinding sound as the listener sees it. `play` starts the sound only
// when it is not already playing, so calling it on every grinding pass
// restarts it each time the previous play has run out; `stop` silences it.
class GrindingSound {
 public:
  virtual ~GrindingSound() = default;
  virtual void play() = 0;
  virtual void stop() = 0;
};

// The driver's shift state.
struct ShiftState {
  int target_gear = 1;  // 0 is neutral
  bool clutch_engaged = false;
  bool gears_grind = false;
  int pressed_gear = 0;
  bool lock_shift = false;
};

// Turns the H-shifter keys into the game's sequential shift keys. Used by one
// thread at a time: the listener thread while a run is going on, anyone else
// only between runs.
class Shifter {
 public:
  // `sleeper` serves every pause: system_sleeper() for real time, ended at
  // once when the listener is stopped.
  Shifter(ShifterSettings settings, Keyboard& keyboard, GrindingSound& sound, Sleeper sleeper);

  // The listener thread's body: unlocks shifting, then runs passes until
  // `stop_event` is set. Setting the event ends the pause in progress: a
  // stop never waits out a long delay. A shift sequence that is stopped sends
  // no further keys (the game may no longer be in front to take them); the
  // next run shifts from whatever gear the dashboard then shows. The shift
  // state carries over to the next run, except `lock_shift`.
  void gear_change_listener(const GameState& gs, const StopEvent& stop_event);

  // The lowest shifter position whose key is held, 0 when none is.
  int detect_pressed_gear();
  int detect_pressed_gear(const KeyState& held) const;
  void send_keypress(const KeyCombo& keys);

  const ShifterSettings& settings() const { return settings_; }
  // Only meaningful while no listener run is going on.
  const ShiftState& state() const { return state_; }

 private:
  void plain_pass(const GameState& gs);
  void clutch_pass(const GameState& gs);
  // Sends the shift keys that take the game from its current gear to
  // `target_gear`, pausing after each, and locks further shifting.
  void shift_to_target(const GameState& gs);
  // Pauses for `seconds`; false when the listener was stopped meanwhile.
  bool pause(double seconds);

  ShifterSettings settings_;
  // Every key a pass looks at, read together: the gear keys and the clutch
  // come from the same instant.
  KeyCombo polled_keys_;
  Keyboard& keyboard_;
  GrindingSound& sound_;
  Sleeper sleeper_;
  const StopEvent* stop_event_ = nullptr;  // the running listener's
  ShiftState state_;
};

}  // namespace velodial
