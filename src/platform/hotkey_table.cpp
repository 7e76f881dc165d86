/*
 * One mutex covers registration and key events: add() stores each action at the index the matcher
 * gives its combination, and press() copies shared pointers out, so the caller runs them unlocked.
 */
#include "platform/hotkey_table.h"

#include <cstddef>
#include <utility>

namespace velodial {

Result<> HotkeyTable::add(const KeyCombo& keys, std::function<void()> action) {
  if (keys.empty() || !action) return fail("no keys or no action");
  if (Result<> prepared = prepare_keys(keys); !prepared) return prepared;
  std::lock_guard lock(mutex_);
  if (!watching_) {
    // A failed start registers nothing and leaves watching_ false, so the next add tries again.
    if (Result<> started = start_watching(); !started) return started;
    watching_ = true;
  }
  matcher_.add(keys);
  actions_.push_back(std::make_shared<const std::function<void()>>(std::move(action)));
  return {};
}

std::vector<HotkeyTable::Action> HotkeyTable::press(Key key) {
  std::vector<Action> fired;
  std::lock_guard lock(mutex_);
  for (const std::size_t number : matcher_.press(key)) fired.push_back(actions_[number]);
  return fired;
}

void HotkeyTable::release(Key key) {
  std::lock_guard lock(mutex_);
  matcher_.release(key);
}

}  // namespace velodial
