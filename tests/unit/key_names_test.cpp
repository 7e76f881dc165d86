/*
 * Checks the key-name reader in both directions: spelled names and plus-joined combinations must
 * give the expected KeyCombo, malformed text must give no value, and the name from key_name must
 * read back as the same single key.
 */
#include "core/key_names.h"

#include <gtest/gtest.h>

namespace velodial {
namespace {

TEST(KeyNames, NamesAndCombinations) {
  const struct {
    const char* name;
    KeyCombo keys;
  } cases[] = {
      {"a", {Key::a}},
      {"Z", {Key::z}},
      {"7", {Key::digit7}},
      {"f1", {Key::f1}},
      {"F24", {Key::f24}},
      {"page up", {Key::page_up}},
      {"Page  Down", {Key::page_down}},
      {"  esc ", {Key::esc}},
      {"escape", {Key::esc}},
      {"left shift", {Key::left_shift}},
      {"keypad +", {Key::keypad_plus}},
      {"keypad enter", {Key::keypad_enter}},
      {";", {Key::semicolon}},
      {",", {Key::comma}},
      {"\\", {Key::backslash}},
      {"ctrl+s", {Key::ctrl, Key::s}},
      {"CTRL+L", {Key::ctrl, Key::l}},
      {"left shift + f1", {Key::left_shift, Key::f1}},
      {"ctrl+keypad +", {Key::ctrl, Key::keypad_plus}},
      {"ctrl+alt+delete", {Key::ctrl, Key::alt, Key::del}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto keys = parse_key_name(c.name);
    // Stops at the first row that gives no value, because the next line dereferences the optional.
    ASSERT_TRUE(keys.has_value());
    EXPECT_EQ(*keys, c.keys);
  }
}

TEST(KeyNames, UnknownNamesAreRejected) {
  // "ctrl++" is refused while "ctrl+keypad +" above is read: a plus belongs to a key only as part
  // of its name.
  for (const char* name :
       {"", " ", "shiftt", "ctrl+", "+s", "ctrl++", "f25", "keypad", "ctrl+nope", "page", "é"}) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(parse_key_name(name).has_value());
  }
}

TEST(KeyNames, EveryKeyHasACanonicalNameThatReadsBack) {
  // Starts at 1, leaving out the value 0, and relies on the values up to count_ having no gaps.
  for (int k = 1; k < static_cast<int>(Key::count_); ++k) {
    const Key key = static_cast<Key>(k);
    const std::string_view name = key_name(key);
    ASSERT_FALSE(name.empty()) << k;
    const auto keys = parse_key_name(name);
    ASSERT_TRUE(keys.has_value()) << name;
    EXPECT_EQ(*keys, KeyCombo{key}) << name;
  }
}

}  // namespace
}  // namespace velodial
