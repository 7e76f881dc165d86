#include "platform/hotkey_table.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/key_names.h"
#include "platform/key_state.h"

namespace velodial {
namespace {

// A backend with scripted primitives: a key it cannot tell, whether its
// watcher starts, the keys down when it does. Its watcher is the test,
// which feeds key events and runs what they fire.
class ScriptedTable : public HotkeyTable {
 public:
  Key untold = Key::f24;
  bool refuse_start = false;
  KeyState held_at_start;
  int starts = 0;
  std::vector<std::string> ran;

  // A hotkey whose action notes its name when it runs.
  Result<> add_named(const KeyCombo& keys, const std::string& name) {
    return add(keys, [this, name] { ran.push_back(name); });
  }

  void type(const KeyCombo& keys) {
    for (const Key key : keys) {
      for (const Action& action : press(key)) (*action)();
    }
    for (const Key key : keys) release(key);
  }

 protected:
  Result<> prepare_keys(const KeyCombo& keys) override {
    for (const Key key : keys) {
      if (key == untold) return fail("no key \"" + std::string(key_name(key)) + "\" here");
    }
    return {};
  }

  Result<> start_watching() override {
    ++starts;
    if (refuse_start) return fail("the watcher is refused");
    start_from(held_at_start);
    return {};
  }
};

TEST(HotkeyTable, TheWatcherStartsWithTheFirstHotkeyThatCanBeWatched) {
  ScriptedTable table;
  // Nothing to watch: the watcher is not started for it.
  {
    const Result<> no_keys = table.add({}, [] {});
    ASSERT_FALSE(no_keys);
    EXPECT_EQ(no_keys.why(), "no keys or no action");
    EXPECT_FALSE(table.add({Key::ctrl, Key::s}, nullptr));
    const Result<> untold = table.add_named({Key::ctrl, Key::f24}, "untold");
    ASSERT_FALSE(untold);
    EXPECT_EQ(untold.why(), "no key \"f24\" here");
    EXPECT_EQ(table.starts, 0);
  }

  // A watcher that does not start fails the hotkey, and is tried again with
  // the next one.
  table.refuse_start = true;
  const Result<> refused = table.add_named({Key::ctrl, Key::s}, "refused");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.why(), "the watcher is refused");
  EXPECT_EQ(table.starts, 1);

  table.refuse_start = false;
  table.held_at_start.set(Key::left_ctrl, true);
  ASSERT_TRUE(table.add_named({Key::ctrl, Key::l}, "lock"));
  ASSERT_TRUE(table.add_named({Key::ctrl, Key::s}, "save"));
  ASSERT_TRUE(table.add_named({Key::ctrl, Key::s}, "save too"));
  EXPECT_EQ(table.starts, 2);

  // The ctrl held when watching began counts; the refused hotkey was never
  // registered, and each action is its own hotkey's.
  for (const HotkeyTable::Action& action : table.press(Key::l)) (*action)();
  table.release(Key::l);
  table.release(Key::left_ctrl);
  table.type({Key::ctrl, Key::s});
  EXPECT_EQ(table.ran, (std::vector<std::string>{"lock", "save", "save too"}));
}

}  // namespace
}  // namespace velodial
