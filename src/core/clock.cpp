/*
 * Supplies the real clock and the real pause, as function objects that a caller can be handed in
 * place of others.
 */
#include "core/clock.h"

#include <chrono>

namespace velodial {

Clock system_clock() {
  return [] {
    using namespace std::chrono;
    // Steady time never jumps when the system's date is changed, but it counts from an arbitrary
    // start, so only differences between two readings mean anything.
    return duration<double>(steady_clock::now().time_since_epoch()).count();
  };
}

std::chrono::steady_clock::duration pause_duration(double seconds) {
  using namespace std::chrono;
  constexpr double kYear = 365.0 * 24 * 3600;
  // Written as a negation so that NaN, which fails every comparison, also gives no pause, like
  // zero and negative values.
  if (!(seconds > 0)) return steady_clock::duration::zero();
  // The cap of one year keeps the cast in range: a huge or infinite number of seconds would
  // overflow the clock's integer ticks.
  return duration_cast<steady_clock::duration>(duration<double>(seconds < kYear ? seconds : kYear));
}

Sleeper system_sleeper() {
  return [](double seconds, const StopEvent& stop) { stop.wait_for(seconds); };
}

}  // namespace velodial
