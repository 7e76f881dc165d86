#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <type_traits>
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
//
// A tick may refresh only the parts of a capture it reads: such a capture is
// the latest for the tick but not for the actions, which see the latest
// whole one. An action that wants the picture of now asks for a whole
// capture and waits for the next tick to answer (see fresh_whole).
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

  // Three buffers cover the latest capture, the latest whole one (which an
  // action may be reading; while every tick is whole the two are one, and a
  // third is left for an action still reading an older one) and the one
  // being written. More are made only if more actions read at once.
  CaptureExchange() {
    for (int i = 0; i < 3; ++i) slots_.push_back(std::make_unique<Slot>());
  }
  CaptureExchange(const CaptureExchange&) = delete;
  CaptureExchange& operator=(const CaptureExchange&) = delete;

  // What a fill got: nothing, the parts of a capture that the tick reads (the
  // rest of the buffer is an older capture of the same size), or a whole one.
  // `same` says that the latest capture is still the picture of now: nothing
  // was drawn since it was taken.
  enum class Got : std::uint8_t { nothing, parts, whole, same };

  // Watch thread: `fill(Image&)` writes the next capture into a spare buffer
  // (one that is neither the latest nor the latest whole capture and that no
  // action holds; it still holds an older capture, whose memory the new one
  // reuses) and says what it got: a Got, or true for a whole capture. A
  // capture that was got becomes the latest and is returned, to be read until
  // the next renewal; `same` returns the latest as it is; otherwise the
  // latest stays as it was and nothing is returned.
  template <class Fill>
  const Image* renew(Fill&& fill) {
    Slot& spare = spare_slot();
    Got got;
    if constexpr (std::is_same_v<std::invoke_result_t<Fill&, Image&>, bool>) {
      got = fill(spare.image) ? Got::whole : Got::nothing;
    } else {
      got = fill(spare.image);
    }
    if (got == Got::nothing) return nullptr;
    std::lock_guard lock(mutex_);
    if (got == Got::same) return latest_ == nullptr ? nullptr : &latest_->image;
    latest_ = &spare;
    if (got == Got::whole) latest_whole_ = &spare;
    return &spare.image;
  }

  // Any thread: the latest whole capture, or an empty lease before the first.
  Lease latest() const {
    std::lock_guard lock(mutex_);
    return lease_latest_whole();
  }

  // Any thread but the watch thread: the latest capture, whole. When the
  // latest is only partly refreshed, asks the watch thread for a whole
  // capture and waits until a tick that began after the question has ended,
  // then gives the latest whole capture: that tick's own when it captured.
  // Waits at most `longest`, for a watch thread that runs no ticks (the run
  // ending, or a test driving the ticks itself); the latest whole capture
  // then.
  Lease fresh_whole(std::chrono::milliseconds longest) const {
    std::unique_lock lock(mutex_);
    if (latest_ == latest_whole_) return lease_latest_whole();
    const std::uint64_t asked = ++asked_;
    answered_.wait_for(lock, longest, [&] { return closed_ || served_ >= asked; });
    return lease_latest_whole();
  }

  // Watch thread, as a tick begins: whether an action waits for a whole
  // capture. The questions asked until now are answered by tick_ends.
  bool tick_begins() {
    std::lock_guard lock(mutex_);
    serving_ = asked_;
    return serving_ > served_;
  }
  // Whether the tick under way was asked for a whole capture.
  bool whole_asked() const {
    std::lock_guard lock(mutex_);
    return serving_ > served_;
  }
  void tick_ends() {
    {
      std::lock_guard lock(mutex_);
      served_ = serving_;
    }
    answered_.notify_all();
  }
  // No tick will answer any more: nobody waits from now on.
  void close() {
    {
      std::lock_guard lock(mutex_);
      closed_ = true;
    }
    answered_.notify_all();
  }

 private:
  // Each buffer stays where it is, so a lease may point at it while more
  // are added.
  struct Slot {
    Image image;
    mutable int readers = 0;  // leases held, under mutex_
  };

  // Watch thread: a buffer that is neither the latest nor the latest whole
  // one and that no action holds; a new one only when every buffer is taken.
  Slot& spare_slot() {
    std::lock_guard lock(mutex_);
    for (const std::unique_ptr<Slot>& slot : slots_) {
      if (slot.get() != latest_ && slot.get() != latest_whole_ && slot->readers == 0) {
        return *slot;
      }
    }
    return *slots_.emplace_back(std::make_unique<Slot>());
  }

  // Under mutex_.
  Lease lease_latest_whole() const {
    if (latest_whole_ == nullptr) return {};
    ++latest_whole_->readers;
    return Lease(this, latest_whole_);
  }

  mutable std::mutex mutex_;
  mutable std::condition_variable answered_;
  std::vector<std::unique_ptr<Slot>> slots_;
  // Under mutex_.
  Slot* latest_ = nullptr;
  Slot* latest_whole_ = nullptr;
  // Questions for a whole capture: asked so far, seen by the tick under way,
  // answered by ticks that ended.
  mutable std::uint64_t asked_ = 0;
  std::uint64_t serving_ = 0;
  std::uint64_t served_ = 0;
  bool closed_ = false;
};

}  // namespace velodial
