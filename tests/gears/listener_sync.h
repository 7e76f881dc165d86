#pragma once

// A sleeper for real listener threads whose shift pauses the test holds shut,
// so that a test can act while a shift sequence is in progress without
// guessing at timing.

#include <atomic>
#include <chrono>
#include <condition_variable>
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
      // Noted when the thread ends, before anyone joining it returns: its
      // thread-local objects go first.
      thread_local ThreadEnd end;
      end.count = &threads_ended_;
      std::unique_lock lock(mutex_);
      waiter_ = std::this_thread::get_id();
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
  // The thread that waited at the gate last: the listener's own.
  std::thread::id waiter() {
    std::lock_guard lock(mutex_);
    return waiter_;
  }
  // How many of the threads that waited at the gate have ended. The gate
  // must outlive them.
  int threads_ended() const { return threads_ended_.load(); }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool open_ = false;
  int waiting_ = 0;
  std::thread::id waiter_;
  std::atomic<int> threads_ended_{0};

  struct ThreadEnd {
    std::atomic<int>* count = nullptr;
    ~ThreadEnd() {
      if (count != nullptr) ++*count;
    }
  };
};

}  // namespace velodial::test
