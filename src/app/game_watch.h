#pragma once

#include <optional>

#include "core/clock.h"

namespace velodial {

// Whether the game is there, tick by tick, and when the run ends: the game
// announced once, when first found, and the run ended once the game window
// has stayed away for a while after that. Used by the watch thread alone.
class GameWatch {
 public:
  // How long the game window must stay away before the run ends.
  static constexpr double kGameGoneSeconds = 2.0;

  // `clock` times the game's absence.
  explicit GameWatch(Clock clock);

  // This tick found the game window; the first time, says so.
  void found();
  // This tick did not find it. True on the tick that ends the run, which
  // says "Script ending".
  bool missing();

  bool game_seen() const { return seen_; }
  bool run_ended() const { return ended_; }

 private:
  Clock clock_;
  bool seen_ = false;
  // Since when no game window has been found, once one had been seen.
  std::optional<double> missing_since_s_;
  bool ended_ = false;
};

}  // namespace velodial
