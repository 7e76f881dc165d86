/*
 * Turns key presses and releases into hotkey numbers: both update one record of held keys, and a
 * press tests the registered combinations against it.
 */
#include "platform/hotkey_matcher.h"

#include <algorithm>
#include <utility>

namespace velodial {

std::size_t HotkeyMatcher::add(KeyCombo keys) {
  hotkeys_.push_back(std::move(keys));
  return hotkeys_.size() - 1;
}

std::vector<std::size_t> HotkeyMatcher::press(Key key) {
  std::vector<std::size_t> fired;
  const std::span<const Key> sided = keys_meant_by(key);
  if (sided.empty()) return fired;
  // A generic modifier from a backend counts as its left-hand key.
  key = sided.front();
  if (held_.holds(key)) return fired;  // auto-repeat
  // Set before the search, because holds_all below asks for the new key too.
  held_.set(key, true);
  for (std::size_t i = 0; i < hotkeys_.size(); ++i) {
    const KeyCombo& keys = hotkeys_[i];
    if (keys.empty()) continue;
    // With ctrl then shift, either shift key fires while a ctrl is held; pressing ctrl last does
    // not.
    const std::span<const Key> last = keys_meant_by(keys.back());
    if (std::find(last.begin(), last.end(), key) == last.end()) continue;
    if (held_.holds_all(keys)) fired.push_back(i);
  }
  return fired;
}

void HotkeyMatcher::release(Key key) { held_.set(key, false); }

}  // namespace velodial
