/*
 * Turns held H-shifter keys into single shift-up and shift-down presses for the game. Each pass
 * reads the keys together, works out a target gear and, unless `lock_shift` is set, sends one
 * press per gear of difference from the dashboard's gear. The shift state is carried from pass to
 * pass. Passes run only inside `gear_change_listener`, which first stores the stop event that
 * `pause` dereferences.
 */
#include "app/gears/shifter.h"

#include <utility>

namespace velodial {

Shifter::Shifter(ShifterSettings settings, Keyboard& keyboard, GrindingSound& sound,
                 Sleeper sleeper)
    : settings_(std::move(settings)),
      keyboard_(keyboard),
      sound_(sound),
      sleeper_(std::move(sleeper)) {
  for (const ShifterKey& gear : settings_.shifter_gear_keys) {
    polled_keys_.insert(polled_keys_.end(), gear.keys.begin(), gear.keys.end());
  }
  const KeyCombo& clutch = settings_.clutch_key.keys;
  polled_keys_.insert(polled_keys_.end(), clutch.begin(), clutch.end());
}

void Shifter::gear_change_listener(const GameState& gs, const StopEvent& stop_event) {
  stop_event_ = &stop_event;
  // A stopped sequence leaves the lock closed, and plain mode would then wait for the game to show
  // a gear that the unsent presses never reached.
  state_.lock_shift = false;
  while (!stop_event.is_set()) {
    if (settings_.clutch_on) {
      clutch_pass(gs);
    } else {
      plain_pass(gs);
    }
  }
}

int Shifter::detect_pressed_gear() {
  return detect_pressed_gear(keyboard_.held_keys(polled_keys_));
}

int Shifter::detect_pressed_gear(const KeyState& held) const {
  for (int gear = 1; gear <= 6; ++gear) {
    if (held.holds_all(settings_.shifter_gear_keys[gear - 1].keys)) return gear;
  }
  return 0;
}

void Shifter::send_keypress(const KeyCombo& keys) { keyboard_.send(keys); }

void Shifter::plain_pass(const GameState& gs) {
  state_.pressed_gear = detect_pressed_gear(keyboard_.held_keys(polled_keys_));
  // With no key held the lever stays where it was: plain mode has no neutral.
  if (state_.pressed_gear > 0) state_.target_gear = state_.pressed_gear;
  // The lock holds until the game shows the target, so a gear reading that lags behind does not
  // send the same presses twice.
  if (state_.target_gear == gs.gear.load()) state_.lock_shift = false;
  if (!state_.lock_shift) shift_to_target(gs);
  pause(settings_.key_listener_delay);
}

void Shifter::clutch_pass(const GameState& gs) {
  const KeyState held = keyboard_.held_keys(polled_keys_);
  state_.pressed_gear = detect_pressed_gear(held);
  state_.clutch_engaged = held.holds_all(settings_.clutch_key.keys);

  // Tested before neutral is taken below, so the lock opens one pass after
  // the lever was first seen in neutral.
  if (state_.target_gear == 0) state_.lock_shift = false;

  if (state_.pressed_gear == 0) {
    state_.target_gear = 0;
    state_.gears_grind = false;
    sound_.stop();
  }
  // A target of 0 means the lever is coming from neutral; an engaged gear keeps its key held with
  // the clutch up and must not grind.
  if (state_.pressed_gear > 0 && !state_.clutch_engaged && state_.target_gear == 0) {
    state_.gears_grind = true;
    sound_.play();
  }
  // After grinding, pressing the clutch is not enough: the flag clears only in a pass with no gear
  // key held.
  if (state_.pressed_gear > 0 && state_.clutch_engaged && !state_.gears_grind) {
    state_.target_gear = state_.pressed_gear;
  }
  if (!state_.clutch_engaged && state_.target_gear > 0 && !state_.lock_shift) {
    // Engaging the gear the game is already in sends nothing but still locks.
    shift_to_target(gs);
    state_.lock_shift = true;
  }
  pause(settings_.key_listener_delay);
}

bool Shifter::pause(double seconds) {
  sleeper_(seconds, *stop_event_);
  return !stop_event_->is_set();
}

void Shifter::shift_to_target(const GameState& gs) {
  // Read once to fix the count: from gear 2 to target 5, three shift-ups go out whatever the
  // dashboard shows meanwhile.
  const int game_gear = gs.gear.load();
  if (state_.target_gear > game_gear) {
    state_.lock_shift = true;
    for (int n = state_.target_gear - game_gear; n > 0; --n) {
      send_keypress(settings_.icr2_shiftup_key.keys);
      if (!pause(settings_.upshift_delay)) return;
    }
  } else if (state_.target_gear < game_gear) {
    state_.lock_shift = true;
    for (int n = game_gear - state_.target_gear; n > 0; --n) {
      send_keypress(settings_.icr2_shiftdown_key.keys);
      if (!pause(settings_.downshift_delay)) return;
    }
  }
}

}  // namespace velodial
