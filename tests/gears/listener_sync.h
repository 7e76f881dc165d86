#pragma once

// A sleeper for real listener threads whose shift pauses the test holds shut,
// so that a test can act while a shift sequence is in progress without
// guessing at timing.

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <thread>

#include "core/clock.h"
#include "core/stop_event.h"

namespace velodial::test {

// Waits until `stop` is set; false when it was not within `timeout`.
inline bool wait_until_set(const StopEvent& stop, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!stop.is_set()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

class PauseGate {
 public:
  // The pauses of `held_seconds` wait at the gate while it is shut; every
  // other pause lasts a millisecond, to pace the passes.
  Sleeper sleeper(double held_seconds) {
    return [this, held_seconds](double seconds, const StopEvent&) {
      if (seconds != held_seconds) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return;
      }
      std::unique_lock lock(mutex_);
      ++waiting_;
      changed_.notify_all();
      changed_.wait(lock, [&] { return open_; });
      --waiting_;
    };
  }

  void open() {
    std::lock_guard lock(mutex_);
    open_ = true;
    changed_.notify_all();
  }
  void shut() {
    std::lock_guard lock(mutex_);
    open_ = false;
  }

  // Waits until a pause is held at the gate; false when none came in time.
  bool wait_for_waiter(std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] { return waiting_ > 0; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool open_ = false;
  int waiting_ = 0;
};

// The number of threads this process has now.
inline int thread_count() {
  int count = 0;
  for ([[maybe_unused]] const auto& entry :
       std::filesystem::directory_iterator("/proc/self/task")) {
    ++count;
  }
  return count;
}

}  // namespace velodial::test
