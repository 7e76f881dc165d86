/*
 * Tries a condition on the calling thread, sleeping between tries.
 */
#include "poll.h"

#include <thread>

namespace velodial::test {

bool poll_until(const std::function<bool()>& condition, std::chrono::steady_clock::duration timeout,
                std::chrono::steady_clock::duration period) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    // Checked before the deadline, so even a zero timeout tries once.
    if (condition()) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(period);
  }
}

}  // namespace velodial::test
