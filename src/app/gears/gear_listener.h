#pragma once

#include <atomic>
#include <thread>

#include "app/gears/gear_handler.h"
#include "core/game_state.h"
#include "core/stop_event.h"

namespace velodial {

// The gear listener's background thread, started and stopped from the watch
// thread as the game comes into and out of the cockpit view. Destroying it
// stops the listener, so no listener thread outlives its owner; declare it
// after the GearHandler and the GameState it uses.
class GearListenerThread {
 public:
  GearListenerThread(GearHandler& handler, const GameState& gs) : handler_(handler), gs_(gs) {}
  ~GearListenerThread() { stop(); }
  GearListenerThread(const GearListenerThread&) = delete;
  GearListenerThread& operator=(const GearListenerThread&) = delete;

  // Starts a listener run unless one is running: clears the stop event and
  // runs `gear_change_listener` on a new thread. A run that ended by itself
  // (an error in the keyboard facility, reported on the error stream) is
  // joined first and replaced.
  void start();
  // Sets the stop event and waits until the run has ended - up to one pass,
  // with any shift sequence in progress. Does nothing when no thread exists.
  void stop();
  // Whether a listener run is going on now.
  bool running() const { return running_.load(); }
  // The event `stop` sets; tests watch it to end a held pause only once a
  // stop has been asked for.
  const StopEvent& stop_event() const { return stop_event_; }

 private:
  void run();

  GearHandler& handler_;
  const GameState& gs_;
  StopEvent stop_event_;
  std::atomic<bool> running_{false};
  std::thread thread_;
};

}  // namespace velodial
