/*
 * Hands five key combinations to the keyboard, each with a closure that picks its action by member
 * pointer and owns a share of one Guard. The flag check and the action run under the Guard's
 * mutex, which the destructor also takes.
 */
#include "app/hotkey_binding.h"

#include <mutex>
#include <string>

#include "core/console.h"

namespace velodial {

// Shared with every registered action, which the keyboard facility may keep
// after the binding has gone.
struct HotkeyBinding::Guard {
  std::mutex mutex;
  bool bound = true;
  Actions actions;
};

HotkeyBinding::HotkeyBinding(Keyboard& keyboard, const HotkeySettings& hotkeys, Actions actions)
    : guard_(std::make_shared<Guard>()) {
  guard_->actions = std::move(actions);
  const auto add = [&](const Hotkey& hotkey, std::function<void()> Actions::*action) {
    auto run = [guard = guard_, action] {
      // An action must not destroy the binding: the destructor locks this same non-recursive
      // mutex.
      std::lock_guard lock(guard->mutex);
      if (guard->bound) (guard->actions.*action)();
    };
    if (const Result<> added = keyboard.add_hotkey(hotkey.keys, std::move(run)); !added) {
      say_error("The hotkey " + hotkey.name + " cannot be watched: " + added.why());
    }
  };
  add(hotkeys.screenshot, &Actions::screenshot);
  add(hotkeys.lock, &Actions::lock);
  add(hotkeys.toggle_overlay, &Actions::toggle_overlay);
  add(hotkeys.record, &Actions::record);
  add(hotkeys.calibrate, &Actions::calibrate);
}

HotkeyBinding::~HotkeyBinding() {
  std::lock_guard lock(guard_->mutex);
  guard_->bound = false;
  // Releases what the actions captured now, though registered closures may keep the Guard itself
  // alive.
  guard_->actions = {};
}

}  // namespace velodial
