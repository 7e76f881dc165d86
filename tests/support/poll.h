#pragma once

// Waiting for a condition instead of for a fixed time.

#include <chrono>
#include <functional>

namespace velodial::test {

// Polls `condition` every `period` until it holds or the deadline passes.
bool poll_until(const std::function<bool()>& condition, std::chrono::steady_clock::duration timeout,
                std::chrono::steady_clock::duration period = std::chrono::milliseconds(5));

}  // namespace velodial::test
