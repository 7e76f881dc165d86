#pragma once

// A counter that another process can read while it runs: eight bytes of a
// file mapped shared, counted up atomically. The whole-process benchmark
// reads it before and after each measured stretch.

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>

namespace velodial::bench {

class TickCounter {
 public:
  explicit TickCounter(const char* path) {
    const int fd = open(path, O_RDWR | O_CREAT, 0600);
    if (fd < 0) return;
    if (ftruncate(fd, sizeof(std::uint64_t)) == 0) {
      void* p = mmap(nullptr, sizeof(std::uint64_t), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
      if (p != MAP_FAILED) value_ = static_cast<std::atomic<std::uint64_t>*>(p);
    }
    close(fd);
  }
  TickCounter(const TickCounter&) = delete;
  TickCounter& operator=(const TickCounter&) = delete;

  bool ok() const { return value_ != nullptr; }
  void add() {
    if (value_ != nullptr) value_->fetch_add(1, std::memory_order_relaxed);
  }

 private:
  std::atomic<std::uint64_t>* value_ = nullptr;
};

}  // namespace velodial::bench
