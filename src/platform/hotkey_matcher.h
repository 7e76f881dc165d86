#pragma once

#include <cstddef>
#include <vector>

#include "core/key_names.h"
#include "platform/key_state.h"

namespace velodial {

// Tells which hotkeys a key event fires: a hotkey fires when the last key of
// its combination goes down while the others are held; never on a release,
// never on the keyboard's auto-repeat of a key already down. The hotkey
// table (hotkey_table.h) guards it and keeps the actions; each backend
// translates its native key events into the table's `press` and `release`.
class HotkeyMatcher {
 public:
  // Registers a combination; returns its number, counting from 0 in the
  // order registered.
  std::size_t add(KeyCombo keys);

  // The keys already down when watching starts: they count as held, and a
  // repeat of one of them fires nothing.
  void start_from(const KeyState& held) { held_ = held; }

  // A key went down, or repeats while down: the numbers of the hotkeys the
  // press completes, in the order registered.
  std::vector<std::size_t> press(Key key);
  void release(Key key);

  const KeyState& held() const { return held_; }

 private:
  std::vector<KeyCombo> hotkeys_;
  KeyState held_;
};

}  // namespace velodial
