/*
 * Sleeps until the flag is set or a steady-clock deadline passes; zero, negative and NaN durations
 * only read the flag.
 */
#include "core/stop_event.h"

#include "core/clock.h"

namespace velodial {

bool StopEvent::wait_for(double seconds) const {
  std::unique_lock lock(mutex_);
  if (!(seconds > 0)) return is_set();
  const auto deadline = std::chrono::steady_clock::now() + pause_duration(seconds);
  changed_.wait_until(lock, deadline, [this] { return is_set(); });
  return is_set();
}

}  // namespace velodial
