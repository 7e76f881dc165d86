#pragma once

#include <functional>

namespace velodial {

// Seconds with fractions; only differences between two readings matter.
// Injected wherever time matters so that tests never wait.
using Clock = std::function<double()>;
// Blocks for the given number of seconds.
using Sleeper = std::function<void(double seconds)>;

// The system's monotonic clock and a real sleep.
Clock system_clock();
Sleeper system_sleeper();

}  // namespace velodial
