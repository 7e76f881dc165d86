#pragma once

#include <atomic>
#include <condition_variable>
#include <mutex>

namespace velodial {

// A flag one thread sets to ask another to stop. The listener tests it at the
// start of each pass and waits on it during its pauses, so that a stop never
// has to sit out a long pause. Setting it never blocks the thread that sets it
// for longer than a waiter takes to look at the flag.
class StopEvent {
 public:
  void set() {
    {
      std::lock_guard lock(mutex_);
      flag_.store(true, std::memory_order_release);
    }
    changed_.notify_all();
  }
  void clear() {
    std::lock_guard lock(mutex_);
    flag_.store(false, std::memory_order_release);
  }
  bool is_set() const { return flag_.load(std::memory_order_acquire); }

  // Waits until the event is set or `seconds` have passed, whichever comes
  // first; any number of seconds is safe (none or fewer than none return at
  // once). Returns whether the event is set.
  bool wait_for(double seconds) const;

 private:
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  std::atomic<bool> flag_{false};
};

}  // namespace velodial
