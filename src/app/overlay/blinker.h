#pragma once

namespace velodial {

// A warning light that blinks while its condition holds. Times are seconds
// from the overlay's clock.
struct Blinker {
  // Once more than `period_s` has passed since the last toggle, the light
  // toggles. When the condition ends the light goes dark at once but keeps
  // its last toggle time, so it restarts in phase.
  void advance(bool blinking, double now) {
    if (!blinking) {
      lit = false;
      return;
    }
    if (now - last_toggle > period_s) {
      last_toggle = now;
      lit = !lit;
    }
  }

  bool lit = false;
  double period_s = 0.5;
  double last_toggle = 0;
};

}  // namespace velodial
