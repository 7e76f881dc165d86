/*
 * Turns key names from text into Key codes and back, both through the one table kNames. Parsing
 * first brings the text to the table's spelling, then splits it at "+" signs by trying the longest
 * piece first, and gives nothing if some piece names no key. The way back scans the same table
 * from the top, so the order of its rows decides which spelling is returned. Nothing here changes
 * after start-up, so no call depends on an earlier one.
 */
#include "core/key_names.h"

#include <algorithm>
#include <array>

#include "core/ascii.h"

namespace velodial {
namespace {

// One spelling of a key. A name must be written as normalize() leaves it, in lower case with
// single blanks, since find_key compares exactly.
struct NamedKey {
  std::string_view name;
  Key key;
};

// Canonical names first; aliases after. Matching ignores letter case and
// runs of blanks inside a name ("page  up" is "page up").
// clang-format off
constexpr NamedKey kNames[] = {
    {"a", Key::a}, {"b", Key::b}, {"c", Key::c}, {"d", Key::d}, {"e", Key::e}, {"f", Key::f},
    {"g", Key::g}, {"h", Key::h}, {"i", Key::i}, {"j", Key::j}, {"k", Key::k}, {"l", Key::l},
    {"m", Key::m}, {"n", Key::n}, {"o", Key::o}, {"p", Key::p}, {"q", Key::q}, {"r", Key::r},
    {"s", Key::s}, {"t", Key::t}, {"u", Key::u}, {"v", Key::v}, {"w", Key::w}, {"x", Key::x},
    {"y", Key::y}, {"z", Key::z},
    {"0", Key::digit0}, {"1", Key::digit1}, {"2", Key::digit2}, {"3", Key::digit3},
    {"4", Key::digit4}, {"5", Key::digit5}, {"6", Key::digit6}, {"7", Key::digit7},
    {"8", Key::digit8}, {"9", Key::digit9},
    {"f1", Key::f1}, {"f2", Key::f2}, {"f3", Key::f3}, {"f4", Key::f4}, {"f5", Key::f5},
    {"f6", Key::f6}, {"f7", Key::f7}, {"f8", Key::f8}, {"f9", Key::f9}, {"f10", Key::f10},
    {"f11", Key::f11}, {"f12", Key::f12}, {"f13", Key::f13}, {"f14", Key::f14},
    {"f15", Key::f15}, {"f16", Key::f16}, {"f17", Key::f17}, {"f18", Key::f18},
    {"f19", Key::f19}, {"f20", Key::f20}, {"f21", Key::f21}, {"f22", Key::f22},
    {"f23", Key::f23}, {"f24", Key::f24},
    {"space", Key::space}, {"enter", Key::enter}, {"tab", Key::tab}, {"esc", Key::esc},
    {"backspace", Key::backspace}, {"insert", Key::insert}, {"delete", Key::del},
    {"home", Key::home}, {"end", Key::end}, {"page up", Key::page_up},
    {"page down", Key::page_down}, {"up", Key::up}, {"down", Key::down}, {"left", Key::left},
    {"right", Key::right},
    {"shift", Key::shift}, {"left shift", Key::left_shift}, {"right shift", Key::right_shift},
    {"ctrl", Key::ctrl}, {"left ctrl", Key::left_ctrl}, {"right ctrl", Key::right_ctrl},
    {"alt", Key::alt}, {"left alt", Key::left_alt}, {"right alt", Key::right_alt},
    {"keypad 0", Key::keypad0}, {"keypad 1", Key::keypad1}, {"keypad 2", Key::keypad2},
    {"keypad 3", Key::keypad3}, {"keypad 4", Key::keypad4}, {"keypad 5", Key::keypad5},
    {"keypad 6", Key::keypad6}, {"keypad 7", Key::keypad7}, {"keypad 8", Key::keypad8},
    {"keypad 9", Key::keypad9}, {"keypad +", Key::keypad_plus}, {"keypad -", Key::keypad_minus},
    {"keypad *", Key::keypad_multiply}, {"keypad /", Key::keypad_divide},
    {"keypad .", Key::keypad_decimal}, {"keypad enter", Key::keypad_enter},
    {"-", Key::minus}, {"=", Key::equal}, {"[", Key::left_bracket}, {"]", Key::right_bracket},
    {"\\", Key::backslash}, {";", Key::semicolon}, {"'", Key::apostrophe}, {"`", Key::grave},
    {",", Key::comma}, {".", Key::period}, {"/", Key::slash},
    // Aliases.
    {"return", Key::enter}, {"escape", Key::esc}, {"del", Key::del}, {"ins", Key::insert},
    {"pgup", Key::page_up}, {"pgdn", Key::page_down}, {"page_up", Key::page_up},
    {"page_down", Key::page_down}, {"control", Key::ctrl}, {"left control", Key::left_ctrl},
    {"right control", Key::right_ctrl}, {"spacebar", Key::space},
};
// clang-format on

// The name with letters in lower case, blanks trimmed and inner runs of
// blanks reduced to one.
std::string normalize(std::string_view name) {
  std::string out;
  bool pending_blank = false;
  for (char c : name) {
    if (c == ' ' || c == '\t') {
      // Leading blanks are dropped because out is still empty. A trailing run is never written, as
      // a blank is only added once another character follows.
      pending_blank = !out.empty();
      continue;
    }
    if (pending_blank) out.push_back(' ');
    pending_blank = false;
    out.push_back(ascii_lower(c));
  }
  return out;
}

std::optional<Key> find_key(std::string_view name) {
  for (const auto& n : kNames) {
    if (n.name == name) return n.key;
  }
  return std::nullopt;
}

}  // namespace

// Keys keep the order written and repeats are kept, so "a+a" gives two entries. One unknown piece
// rejects the whole text.
std::optional<KeyCombo> parse_key_name(std::string_view name) {
  const std::string text = normalize(name);
  if (text.empty()) return std::nullopt;
  KeyCombo combo;
  // "+" joins keys, but is also part of "keypad +": take the longest piece up
  // to a "+" (or the end) that names a key, then expect a "+" or the end.
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::optional<Key> key;
    std::size_t next = std::string::npos;
    // Shrinks the piece from the right, one "+" at a time. For "ctrl + keypad +" the whole text
    // and "ctrl + keypad" name no key, but "ctrl" does; the next round starts after that "+" and
    // matches "keypad +" at once.
    for (std::size_t end = text.size();;) {
      std::string_view piece(text.data() + pos, end - pos);
      while (!piece.empty() && piece.back() == ' ') piece.remove_suffix(1);
      while (!piece.empty() && piece.front() == ' ') piece.remove_prefix(1);
      if (auto k = find_key(piece)) {
        key = k;
        next = end;
        break;
      }
      // An empty piece, as at the start of "+a", has nothing left to shrink. Stopping here also
      // keeps end - 1 from wrapping round when end is 0.
      if (end == pos) break;
      const std::size_t plus = text.rfind('+', end - 1);
      // A "+" before pos belongs to keys already taken.
      if (plus == std::string::npos || plus < pos) break;
      end = plus;
    }
    if (!key) return std::nullopt;
    combo.push_back(*key);
    if (next == text.size()) break;
    pos = next + 1;                               // skip the "+"
    if (pos >= text.size()) return std::nullopt;  // a trailing "+" joins nothing
  }
  return combo;
}

// Takes the first row with this key, so aliases must stay below the canonical names. A value
// without a row, such as Key::none, gives an empty view. The views point at string literals and
// stay valid.
std::string_view key_name(Key key) {
  for (const auto& n : kNames) {
    if (n.key == key) return n.name;
  }
  return {};
}

}  // namespace velodial
