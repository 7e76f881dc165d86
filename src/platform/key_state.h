#pragma once

#include <bitset>
#include <cstddef>
#include <span>

#include "core/key_names.h"

namespace velodial {

// The keys that count as `wanted` as written in a combination: either hand's
// key for "shift", "ctrl" and "alt", the key itself otherwise (nothing for
// Key::none). The first one is the key that stands for `wanted` when it is
// sent or held by a program: the left-hand one.
std::span<const Key> keys_meant_by(Key wanted);

// Which keys are held down at one instant, each with its own side. Both
// backends answer "is it held" through one of these, so "shift" means either
// shift key in the same way everywhere.
class KeyState {
 public:
  // Holding "shift", "ctrl" or "alt" holds its left-hand key.
  void set(Key key, bool down);
  void clear() { held_.reset(); }

  // Whether `wanted`, as written in a combination, is held.
  bool holds(Key wanted) const;
  // Whether every key of the combination is held; never for no keys.
  bool holds_all(const KeyCombo& keys) const;

  friend bool operator==(const KeyState&, const KeyState&) = default;

 private:
  std::bitset<static_cast<std::size_t>(Key::count_)> held_;
};

}  // namespace velodial
