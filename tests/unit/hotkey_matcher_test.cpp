/*
 * Replays scripted key presses and releases against a HotkeyMatcher and checks which hotkey
 * numbers each press returns, then checks which combinations a KeyState counts as held. A matcher
 * case registers its hotkeys first, seeds the matcher with the keys already down, and then feeds
 * in the steps one after another, so the outcome of a step depends on the earlier ones. The
 * numbers in the expected lists are positions in the case's own list of hotkeys, counted from 0.
 */
#include "platform/hotkey_matcher.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <vector>

#include "platform/key_state.h"

namespace velodial {
namespace {

// One key event and the hotkeys it must fire, by their numbers.
struct Step {
  bool down;
  Key key;
  // Compared only for presses. On a release the list is ignored, so an expectation written there
  // would check nothing.
  std::vector<std::size_t> fired = {};
};
Step down(Key key, std::vector<std::size_t> fired = {}) { return {true, key, std::move(fired)}; }
Step up(Key key) { return {false, key}; }

std::string name_of(const Step& step) {
  return std::string(step.down ? "down " : "up ") + std::string(key_name(step.key));
}

TEST(HotkeyMatcher, FiresWhenTheLastKeyGoesDownWhileTheOthersAreHeld) {
  const struct {
    const char* name;
    std::vector<KeyCombo> hotkeys;
    std::vector<Key> held_at_start;
    std::vector<Step> steps;
  } cases[] = {
      {"the last key completes the combination",
       {{Key::ctrl, Key::s}},
       {},
       {down(Key::left_ctrl), down(Key::s, {0}), up(Key::s), up(Key::left_ctrl)}},
      {"ctrl means either side",
       {{Key::ctrl, Key::s}},
       {},
       {down(Key::right_ctrl), down(Key::s, {0})}},
      {"shift and alt too",
       {{Key::shift, Key::alt, Key::f5}},
       {},
       {down(Key::right_shift), down(Key::left_alt), down(Key::f5, {0}), up(Key::left_alt),
        down(Key::right_alt), down(Key::f5), up(Key::f5), down(Key::f5, {0})}},
      {"a side written is that side only",
       {{Key::right_shift, Key::f6}},
       {},
       {down(Key::left_shift), down(Key::f6), up(Key::f6), down(Key::right_shift),
        down(Key::f6, {0})}},
      {"the keyboard's auto-repeat fires nothing more",
       {{Key::ctrl, Key::s}},
       {},
       {down(Key::left_ctrl), down(Key::s, {0}), down(Key::s), down(Key::s), up(Key::s),
        down(Key::s, {0})}},
      {"a repeating modifier fires nothing",
       {{Key::ctrl, Key::s}},
       {},
       {down(Key::left_ctrl), down(Key::s, {0}), down(Key::left_ctrl), down(Key::left_ctrl)}},
      {"the keys in another order fire nothing",
       {{Key::ctrl, Key::s}},
       {},
       {down(Key::s), down(Key::left_ctrl), up(Key::s), up(Key::left_ctrl)}},
      {"a modifier let go before the last key",
       {{Key::ctrl, Key::s}},
       {},
       {down(Key::left_ctrl), up(Key::left_ctrl), down(Key::s)}},
      {"a part of the combination is not enough",
       {{Key::ctrl, Key::alt, Key::del}},
       {},
       {down(Key::left_alt), down(Key::del), up(Key::del), down(Key::left_ctrl),
        down(Key::del, {0})}},
      {"other keys held do not stop it",
       {{Key::ctrl, Key::s}},
       {},
       {down(Key::a), down(Key::left_ctrl), down(Key::left_shift), down(Key::s, {0})}},
      {"hotkeys sharing a modifier fire each for its own key",
       {{Key::ctrl, Key::s}, {Key::ctrl, Key::l}},
       {},
       {down(Key::left_ctrl), down(Key::s, {0}), down(Key::l, {1}), up(Key::l), down(Key::l, {1})}},
      {"one combination registered twice fires twice, in order",
       {{Key::ctrl, Key::s}, {Key::f1}, {Key::ctrl, Key::s}},
       {},
       {down(Key::left_ctrl), down(Key::s, {0, 2})}},
      {"a single key",
       {{Key::f13}},
       {},
       {down(Key::f13, {0}), down(Key::f13), up(Key::f13), down(Key::f13, {0})}},
      {"a modifier as the last key",
       {{Key::s, Key::ctrl}},
       {},
       {down(Key::s), down(Key::right_ctrl, {0})}},
      {"keys down when watching starts count as held",
       {{Key::ctrl, Key::s}},
       {Key::right_ctrl},
       {down(Key::s, {0})}},
      {"a key down when watching starts is repeating",
       {{Key::ctrl, Key::s}},
       {Key::left_ctrl, Key::s},
       {down(Key::s), up(Key::s), down(Key::s, {0})}},
      {"a backend's plain modifier is its left key",
       {{Key::left_shift, Key::a}},
       {},
       {down(Key::shift), down(Key::left_shift), down(Key::a, {0})}},
      {"no key at all",
       {{Key::ctrl, Key::s}},
       {},
       {down(Key::none), down(Key::left_ctrl), down(Key::none), down(Key::s, {0})}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    HotkeyMatcher matcher;
    // Hotkeys must be numbered from 0 in the order they are added, and a repeated combination gets
    // a number of its own: with Ctrl+S, F1, Ctrl+S the last one is 2, and pressing S under Ctrl
    // returns {0, 2}.
    for (std::size_t i = 0; i < c.hotkeys.size(); ++i) EXPECT_EQ(matcher.add(c.hotkeys[i]), i);
    KeyState start;
    for (const Key key : c.held_at_start) start.set(key, true);
    // Seeding comes before the first step because it decides whether a press is new. With Left
    // Ctrl and S both seeded, the first S press counts as auto-repeat and fires nothing; S fires
    // once it has been released and pressed again.
    matcher.start_from(start);
    for (std::size_t i = 0; i < c.steps.size(); ++i) {
      const Step& step = c.steps[i];
      SCOPED_TRACE("step " + std::to_string(i) + ": " + name_of(step));
      if (step.down) {
        // The whole list is compared, so an extra hotkey, a missing one or another order fails. A
        // second F13 press without a release between must return an empty list.
        EXPECT_EQ(matcher.press(step.key), step.fired);
      } else {
        // The effect of a release shows in later steps: S can fire again after it, and letting go
        // of Ctrl stops S from firing.
        matcher.release(step.key);
      }
    }
  }
}

// An empty combination and Key::none must count as not held, so neither matches merely because
// there is nothing to look for. Setting plain alt marks the left key: Left Alt is then held and
// Right Alt is not.
TEST(KeyState, PlainModifiersMeanEitherSide) {
  const struct {
    const char* name;
    std::vector<Key> held;
    std::vector<KeyCombo> held_combos;
    std::vector<KeyCombo> not_held;
  } cases[] = {
      {"nothing", {}, {}, {{}, {Key::a}, {Key::shift}, {Key::none}}},
      {"right shift",
       {Key::right_shift},
       {{Key::shift}, {Key::right_shift}},
       {{Key::left_shift}, {Key::shift, Key::a}, {}}},
      {"left ctrl and s",
       {Key::left_ctrl, Key::s},
       {{Key::ctrl, Key::s}, {Key::s}, {Key::left_ctrl}, {Key::s, Key::ctrl}},
       {{Key::right_ctrl}, {Key::ctrl, Key::l}, {Key::alt, Key::s}}},
      {"holding plain alt holds the left one",
       {Key::alt},
       {{Key::alt}, {Key::left_alt}},
       {{Key::right_alt}}},
      {"right alt", {Key::right_alt}, {{Key::alt}, {Key::right_alt}}, {{Key::left_alt}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    KeyState state;
    for (const Key key : c.held) state.set(key, true);
    for (const KeyCombo& keys : c.held_combos) EXPECT_TRUE(state.holds_all(keys));
    for (const KeyCombo& keys : c.not_held) EXPECT_FALSE(state.holds_all(keys));
    for (const Key key : c.held) state.set(key, false);
    // Releasing the same keys must lead back to the empty state. For plain alt this means that
    // clearing it also clears the left key that setting it had marked.
    EXPECT_EQ(state, KeyState{});
  }
}

}  // namespace
}  // namespace velodial
