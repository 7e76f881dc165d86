#pragma once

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
// ends, and the watch thread picks its next buffer under the same lock. The
// watch thread never handles the buffers itself: it renews the latest
// capture with a function that fills the buffer it is given.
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

  // Watch thread: `fill(Image&)` writes the next capture into a spare buffer
  // (one that is not the latest and that no action holds; it still holds an
  // older capture, whose memory the new one reuses) and says whether it got
  // one. A capture that was got becomes the latest and is returned, to be
  // read until the next renewal; otherwise the latest stays as it was and
  // nothing is returned.
  template <class Fill>
  const Image* renew(Fill&& fill) {
    Slot& spare = spare_slot();
    if (!fill(spare.image)) return nullptr;
    std::lock_guard lock(mutex_);
    latest_ = &spare;
    return &spare.image;
  }

  // Any thread: the latest capture, or an empty lease before the first.
  Lease latest() const {
    std::lock_guard lock(mutex_);
    if (latest_ == nullptr) return {};
    ++latest_->readers;
    return Lease(this, latest_);
  }

 private:
  // Each buffer stays where it is, so a lease may point at it while more
  // are added.
  struct Slot {
    Image image;
    mutable int readers = 0;  // leases held, under mutex_
  };

  // Watch thread: a buffer that is not the latest and that no action holds;
  // a new one only when every buffer is taken.
  Slot& spare_slot() {
    std::lock_guard lock(mutex_);
    for (const std::unique_ptr<Slot>& slot : slots_) {
      if (slot.get() != latest_ && slot->readers == 0) return *slot;
    }
    return *slots_.emplace_back(std::make_unique<Slot>());
  }

  mutable std::mutex mutex_;
  std::vector<std::unique_ptr<Slot>> slots_;
  Slot* latest_ = nullptr;  // under mutex_
};

}  // namespace velodial
