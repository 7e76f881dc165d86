// velodial_floor_wakeups: the floor of any frame cycle, for the whole-process
// benchmark. It wakes once per tick and does nothing else: what it costs is
// what waking a program that often costs on this machine (the timer, the
// scheduler, on a virtual machine the exits to the host), before any work.
// Ticks follow absolute deadlines without catching up, like Qt's timer.
//
//   velodial_floor_wakeups LOOP_MS COUNTER_FILE
//
// Runs until it is ended by a signal; COUNTER_FILE holds the number of
// wake-ups so far (see tick_counter.h).

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "tick_counter.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: velodial_floor_wakeups LOOP_MS COUNTER_FILE\n");
    return 2;
  }
  const int loop_ms = std::atoi(argv[1]);
  if (loop_ms <= 0) {
    std::fprintf(stderr, "velodial_floor_wakeups: bad LOOP_MS %s\n", argv[1]);
    return 2;
  }
  velodial::bench::TickCounter counter(argv[2]);
  if (!counter.ok()) {
    std::fprintf(stderr, "velodial_floor_wakeups: cannot open %s\n", argv[2]);
    return 1;
  }
  using clock = std::chrono::steady_clock;
  const auto period = std::chrono::milliseconds(loop_ms);
  auto deadline = clock::now();
  for (;;) {
    counter.add();
    deadline += period;
    const auto now = clock::now();
    if (deadline < now) deadline = now;  // late: no catching up
    std::this_thread::sleep_until(deadline);
  }
}
