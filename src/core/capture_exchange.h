#pragma once

#include <cstddef>
#include <memory>
#include <mutex>
#include <vector>

#include "core/image.h"

namespace velodial {

// The latest capture, handed from the watch thread to the hotkey actions
// whole, in a few buffers that are reused from tick to tick.
//
// A buffer is written only while no action holds it: an action takes the
// latest capture as a Lease and hands it back explicitly when the lease
// ends, and the watch thread picks its next buffer under the same lock.
// Everything an action read therefore happens before the buffer is written
// again. (A reference count alone does not say that: reading it orders
// nothing.)
class CaptureExchange {
  struct Slot;

 public:
  // The latest capture for an action to read; nothing else changes it while
  // the lease lasts.
  class Lease {
   public:
    Lease() = default;
    Lease(Lease&& other) noexcept : exchange_(other.exchange_), slot_(other.slot_) {
      other.exchange_ = nullptr;
    }
    Lease& operator=(Lease&& other) noexcept {
      if (this != &other) {
        release();
        exchange_ = other.exchange_;
        slot_ = other.slot_;
        other.exchange_ = nullptr;
      }
      return *this;
    }
    Lease(const Lease&) = delete;
    Lease& operator=(const Lease&) = delete;
    ~Lease() { release(); }

    explicit operator bool() const { return exchange_ != nullptr; }
    const Image& operator*() const { return slot_->image; }
    const Image* operator->() const { return &**this; }

   private:
    friend class CaptureExchange;
    Lease(const CaptureExchange* exchange, const CaptureExchange::Slot* slot)
        : exchange_(exchange), slot_(slot) {}
    void release() {
      if (exchange_ == nullptr) return;
      std::lock_guard lock(exchange_->mutex_);
      --slot_->readers;
      exchange_ = nullptr;
    }

    const CaptureExchange* exchange_ = nullptr;
    const CaptureExchange::Slot* slot_ = nullptr;
  };

  // Three buffers cover the latest capture, one that an action may still be
  // reading and the one being written. More are made only if more actions
  // read at once.
  CaptureExchange() {
    for (int i = 0; i < 3; ++i) slots_.push_back(std::make_unique<Slot>());
  }
  CaptureExchange(const CaptureExchange&) = delete;
  CaptureExchange& operator=(const CaptureExchange&) = delete;

  // Watch thread: a buffer for the next capture, one that is not the latest
  // and that no action holds. Its contents are the old capture's.
  Image& begin_capture() {
    std::lock_guard lock(mutex_);
    for (std::size_t i = 0; i < slots_.size(); ++i) {
      if (static_cast<int>(i) != latest_ && slots_[i]->readers == 0) {
        writing_ = i;
        return slots_[i]->image;
      }
    }
    slots_.push_back(std::make_unique<Slot>());
    writing_ = slots_.size() - 1;
    return slots_[writing_]->image;
  }
  // Watch thread: the buffer of begin_capture becomes the latest capture.
  void publish() {
    std::lock_guard lock(mutex_);
    latest_ = static_cast<int>(writing_);
  }

  // Any thread: the latest capture, or an empty lease before the first.
  Lease latest() const {
    std::lock_guard lock(mutex_);
    if (latest_ < 0) return {};
    Slot* slot = slots_[static_cast<std::size_t>(latest_)].get();
    ++slot->readers;
    return Lease(this, slot);
  }

 private:
  // Each buffer stays where it is, so a lease may point at it while more
  // are added.
  struct Slot {
    Image image;
    mutable int readers = 0;  // leases held, under mutex_
  };

  mutable std::mutex mutex_;
  std::vector<std::unique_ptr<Slot>> slots_;
  int latest_ = -1;
  std::size_t writing_ = 0;
};

}  // namespace velodial
