/*
 * Maps keys as written in a combination to the keys of either hand, and keeps the held ones as
 * bits that set writes and holds reads.
 */
#include "platform/key_state.h"

#include <algorithm>
#include <array>

namespace velodial {
namespace {

constexpr std::array<Key, 2> kShifts = {Key::left_shift, Key::right_shift};
constexpr std::array<Key, 2> kCtrls = {Key::left_ctrl, Key::right_ctrl};
constexpr std::array<Key, 2> kAlts = {Key::left_alt, Key::right_alt};
// One entry per key, for the keys that mean only themselves.
constexpr std::array<Key, static_cast<std::size_t>(Key::count_)> kSelf = [] {
  std::array<Key, static_cast<std::size_t>(Key::count_)> keys{};
  // Entry k is key k, so keys_meant_by can return a one-key span that outlives the call.
  for (std::size_t k = 0; k < keys.size(); ++k) keys[k] = static_cast<Key>(k);
  return keys;
}();

std::size_t index(Key key) { return static_cast<std::size_t>(key); }

}  // namespace

std::span<const Key> keys_meant_by(Key wanted) {
  switch (wanted) {
    case Key::shift:
      return kShifts;
    case Key::ctrl:
      return kCtrls;
    case Key::alt:
      return kAlts;
    default:
      // The empty span for these keeps index inside kSelf and held_.
      if (wanted == Key::none || wanted >= Key::count_) return {};
      return std::span<const Key>(&kSelf[index(wanted)], 1);
  }
}

void KeyState::set(Key key, bool down) {
  const std::span<const Key> keys = keys_meant_by(key);
  // Only the first key changes: set(shift, false) clears left_shift, and a held right_shift still
  // satisfies holds(shift).
  if (!keys.empty()) held_[index(keys.front())] = down;
}

bool KeyState::holds(Key wanted) const {
  const std::span<const Key> keys = keys_meant_by(wanted);
  return std::any_of(keys.begin(), keys.end(), [&](Key key) { return held_[index(key)]; });
}

bool KeyState::holds_all(const KeyCombo& keys) const {
  // all_of is true for an empty range, so no keys needs its own test.
  return !keys.empty() &&
         std::all_of(keys.begin(), keys.end(), [&](Key key) { return holds(key); });
}

}  // namespace velodial
