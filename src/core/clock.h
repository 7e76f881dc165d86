#pragma once

#include <chrono>
#include <functional>

#include "core/stop_event.h"

namespace velodial {

// Seconds with fractions; only differences between two readings matter.
// Injected wherever time matters so that tests never wait.
using Clock = std::function<double()>;
// Blocks for the given number of seconds, or less when `stop` is set
// meanwhile: a stop never has to sit out a long pause.
using Sleeper = std::function<void(double seconds, const StopEvent& stop)>;

// A pause of `seconds` as a duration the standard library can add to a time
// point without overflow: none for zero, negative or NaN, and at most a year,
// which no settings value can sensibly ask for.
std::chrono::steady_clock::duration pause_duration(double seconds);

// The system's monotonic clock, and a real pause that a stop cuts short.
Clock system_clock();
Sleeper system_sleeper();

}  // namespace velodial
