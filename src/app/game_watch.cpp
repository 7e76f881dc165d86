#include "app/game_watch.h"

#include "core/console.h"

namespace velodial {

GameWatch::GameWatch(Clock clock) : clock_(std::move(clock)) {}

void GameWatch::found() {
  missing_since_s_.reset();
  if (seen_) return;
  seen_ = true;
  say("ICR2 DOSBox window detected");
}

bool GameWatch::missing() {
  if (!seen_ || ended_) return false;
  // The emulator may close its window and open a new one (a video-mode
  // change): the run ends only when no game window has come back for a while.
  const double now = clock_();
  if (!missing_since_s_) missing_since_s_ = now;
  if (now - *missing_since_s_ < kGameGoneSeconds) return false;
  ended_ = true;
  say("Script ending");
  return true;
}

}  // namespace velodial
