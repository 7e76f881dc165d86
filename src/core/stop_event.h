#pragma once

#include <atomic>

namespace velodial {

// A flag one thread sets to ask another to stop. The listener tests it only at
// the start of each pass, so nothing ever waits on it: a plain atomic flag is
// enough, and setting it never blocks the thread that sets it.
class StopEvent {
 public:
  void set() { flag_.store(true, std::memory_order_release); }
  void clear() { flag_.store(false, std::memory_order_release); }
  bool is_set() const { return flag_.load(std::memory_order_acquire); }

 private:
  std::atomic<bool> flag_{false};
};

}  // namespace velodial
