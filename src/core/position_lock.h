#pragma once

#include <mutex>
#include <optional>

#include "core/image_processing.h"

namespace velodial {

// The overlay's position lock: whether the overlay is pinned, and the box of
// the game's picture it is pinned with, as one value. The hotkey action
// changes it; the frame cycle reads it once per tick. Both halves change
// together, so a tick never sees a lock without its box.
class PositionLock {
 public:
  // The box the overlay is pinned with; nothing while it follows the game's
  // picture.
  std::optional<CropBox> box() const {
    std::lock_guard lock(mutex_);
    return box_;
  }
  void pin(const CropBox& box) {
    std::lock_guard lock(mutex_);
    box_ = box;
  }
  // Unpins; false when nothing was pinned.
  bool release() {
    std::lock_guard lock(mutex_);
    const bool was_pinned = box_.has_value();
    box_.reset();
    return was_pinned;
  }

 private:
  mutable std::mutex mutex_;
  std::optional<CropBox> box_;
};

}  // namespace velodial
