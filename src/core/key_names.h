#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velodial {

// The keys that settings can name. Both keyboard backends map these to their
// own codes (X keysyms, Windows virtual keys and scan codes). Zero is no key.
enum class Key : std::uint16_t {
  none = 0,
  // clang-format off
  a, b, c, d, e, f, g, h, i, j, k, l, m, n, o, p, q, r, s, t, u, v, w, x, y, z,
  digit0, digit1, digit2, digit3, digit4, digit5, digit6, digit7, digit8, digit9,
  f1, f2, f3, f4, f5, f6, f7, f8, f9, f10, f11, f12,
  f13, f14, f15, f16, f17, f18, f19, f20, f21, f22, f23, f24,
  space, enter, tab, esc, backspace, insert, del, home, end, page_up, page_down,
  up, down, left, right,
  // "shift", "ctrl" and "alt" mean either side when asked whether they are
  // held, and the left one when sent.
  shift, left_shift, right_shift, ctrl, left_ctrl, right_ctrl, alt, left_alt, right_alt,
  keypad0, keypad1, keypad2, keypad3, keypad4, keypad5, keypad6, keypad7, keypad8, keypad9,
  keypad_plus, keypad_minus, keypad_multiply, keypad_divide, keypad_decimal, keypad_enter,
  minus, equal, left_bracket, right_bracket, backslash, semicolon, apostrophe, grave,
  comma, period, slash,
  // clang-format on
  count_  // not a key: the number of entries above
};

// A key or a combination of keys pressed together, in the order written
// ("ctrl+s" is {ctrl, s}). Sending presses them in order and releases them in
// reverse order; it is held when every key in it is held.
using KeyCombo = std::vector<Key>;

// Reads a key name as written in the settings, in any letter case: a single
// key ("a", "f5", "page up", "keypad +", ";") or keys joined with "+"
// ("ctrl+s", "left shift + f1"). Returns nothing for an unknown name.
std::optional<KeyCombo> parse_key_name(std::string_view name);

// The canonical name of one key ("page up", "keypad +").
std::string_view key_name(Key key);

}  // namespace velodial
