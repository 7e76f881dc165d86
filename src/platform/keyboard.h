#pragma once

#include <functional>

#include "core/key_names.h"
#include "core/result.h"
#include "platform/key_state.h"

namespace velodial {

// The system-wide keyboard. One real backend per platform is chosen by the
// build; tests use a scripted one.
class Keyboard {
 public:
  virtual ~Keyboard() = default;

  // Which of `keys` are held down now, system-wide, read together: from one
  // snapshot of the keyboard where the system keeps one, otherwise key after
  // key at once. Keys not asked about may read as not held.
  virtual KeyState held_keys(const KeyCombo& keys) = 0;

  // Whether every key of the combination is held down now, system-wide.
  bool is_pressed(const KeyCombo& keys) { return held_keys(keys).holds_all(keys); }

  // Presses and releases the combination as if typed, delivered to whatever
  // window is in front.
  virtual void send(const KeyCombo& keys) = 0;

  // Runs `action` whenever the combination is pressed, whatever window is in
  // front, without keeping the keys from that window. Actions run on the
  // facility's own thread. Fails if the hotkey cannot be watched.
  virtual Result<> add_hotkey(const KeyCombo& keys, std::function<void()> action) = 0;
};

}  // namespace velodial
