#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "core/key_names.h"
#include "core/result.h"
#include "platform/hotkey_matcher.h"
#include "platform/key_state.h"

namespace velodial {

// The hotkeys of a system-wide keyboard, whatever the system: their actions
// by the matcher's numbers, the lock that guards both, and the start of the
// watcher with the first hotkey. A backend's keyboard derives from it and
// supplies the primitives: which keys the system can tell, how its watcher
// starts, and the key events that watcher sees, fed to press() and
// release(). The backend runs the actions on the facility's own thread.
class HotkeyTable {
 public:
  using Action = std::shared_ptr<const std::function<void()>>;

  HotkeyTable(const HotkeyTable&) = delete;
  HotkeyTable& operator=(const HotkeyTable&) = delete;

  // What Keyboard::add_hotkey does. Safe while the watcher runs: the hotkey
  // counts from the next key event on.
  Result<> add(const KeyCombo& keys, std::function<void()> action);

  // For the watcher's thread. A key went down, or repeats while down: the
  // actions of the hotkeys the press completes, in the order registered, to
  // be run once this has returned (an action may add a hotkey, which takes
  // the table's lock).
  std::vector<Action> press(Key key);
  void release(Key key);

 protected:
  HotkeyTable() = default;
  // A derived class stops its watcher before the table goes.
  virtual ~HotkeyTable() = default;

  // Called without the table's lock, before anything is registered: makes
  // the watcher ready to tell each key of the combination, or says which
  // key the system cannot tell.
  virtual Result<> prepare_keys(const KeyCombo& keys) = 0;
  // Called with the table's lock held, for the first hotkey, and again for
  // the next one while it fails: starts watching the key events.
  virtual Result<> start_watching() = 0;
  // Only from start_watching(): the keys already down count as held, and a
  // repeat of one of them fires nothing.
  void start_from(const KeyState& held) { matcher_.start_from(held); }

 private:
  // Guards the matcher (its held keys are the watcher's), the actions and
  // the start of the watcher.
  std::mutex mutex_;
  HotkeyMatcher matcher_;
  std::vector<Action> actions_;  // by the matcher's numbers
  bool watching_ = false;
};

}  // namespace velodial
