// The Win32 keyboard against a real window of this process: key state,
// synthetic keys and hotkeys, all through the system's input queue.

#include <gtest/gtest.h>
#include <windows.h>

#include <atomic>
#include <cstdio>
#include <string>
#include <vector>

#include "core/key_names.h"
#include "platform/platform.h"
#include "win32_test_window.h"

namespace velodial {
namespace {

using test::describe;
using test::KeyMessage;
using test::pump_until;
using test::TestWindow;

// Set-1 scan codes of a US keyboard, written out here rather than asked of
// the system, so that a wrong table in the backend shows.
constexpr unsigned sc_a = 0x1E, sc_s = 0x1F, sc_l = 0x26, sc_x = 0x2D, sc_7 = 0x08, sc_f1 = 0x3B,
                   sc_f5 = 0x3F, sc_f13 = 0x64, sc_f24 = 0x76, sc_lshift = 0x2A, sc_rshift = 0x36,
                   sc_ctrl = 0x1D, sc_alt = 0x38, sc_enter = 0x1C, sc_up = 0x48, sc_right = 0x4D,
                   sc_delete = 0x53, sc_page_down = 0x51, sc_divide = 0x35, sc_kp5 = 0x4C,
                   sc_kp_minus = 0x4A, sc_semicolon = 0x27, sc_slash = 0x35, sc_space = 0x39;

// A key no test uses, held while the test window takes the focus.
constexpr unsigned vk_focus_probe = 'Q', sc_focus_probe = 0x10;

KeyMessage down(unsigned vk, unsigned scan, bool extended = false) {
  return {true, vk, scan, extended};
}
KeyMessage up(unsigned vk, unsigned scan, bool extended = false) {
  return {false, vk, scan, extended};
}

std::string names(const KeyCombo& keys) {
  std::string out;
  for (Key key : keys) out += (out.empty() ? "" : "+") + std::string(key_name(key));
  return out;
}

// Presses or releases one key the way a keyboard driver reports it. Used
// where a test needs a key held, which the interface's send never does.
void hardware_key(unsigned vk, unsigned scan, bool extended, bool release) {
  INPUT input{};
  input.type = INPUT_KEYBOARD;
  input.ki.wVk = static_cast<WORD>(vk);
  input.ki.wScan = static_cast<WORD>(scan);
  input.ki.dwFlags = (extended ? KEYEVENTF_EXTENDEDKEY : 0u) | (release ? KEYEVENTF_KEYUP : 0u);
  ASSERT_EQ(SendInput(1, &input, sizeof input), 1u);
}

// Keys held by a test, released again whatever way the test ends, so that
// no key stays down for the next test.
class HeldKeys {
 public:
  struct Held {
    unsigned vk;
    unsigned scan;
    bool extended;
  };
  ~HeldKeys() { release_all(); }
  void press(unsigned vk, unsigned scan, bool extended = false) {
    hardware_key(vk, scan, extended, false);
    held_.push_back({vk, scan, extended});
  }
  void release_all() {
    for (auto k = held_.rbegin(); k != held_.rend(); ++k) {
      hardware_key(k->vk, k->scan, k->extended, true);
    }
    held_.clear();
  }

 private:
  std::vector<Held> held_;
};

class Win32KeyboardTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NO_THROW(platform_ = open_platform());
    // Wine reports the new window as focused at once, but takes the key
    // state from the X server only when the X server's focus event arrives,
    // which may be later. X knows nothing of keys pressed through SendInput,
    // so a key a test holds before then is let go under it. A key pressed
    // before the window exists shows when that has happened: it goes up.
    const bool wine = test::running_under_wine();
    if (wine) hardware_key(vk_focus_probe, sc_focus_probe, false, false);
    window_ = std::make_unique<TestWindow>(L"keys", 200, 120);
    ASSERT_TRUE(window_->take_focus()) << "the test window did not get the keyboard focus";
    if (wine) {
      ASSERT_TRUE(pump_until([] { return (GetAsyncKeyState(vk_focus_probe) & 0x8000) == 0; }))
          << "Wine did not take the key state from the X server on the window's focus";
    }
    window_->clear_keys();
  }

  Keyboard& keyboard() { return *platform_.keyboard; }

  // Waits until the window has received `count` key messages.
  bool window_gets(std::size_t count) {
    return pump_until([&] { return window_->keys().size() >= count; });
  }

  Platform platform_;
  std::unique_ptr<TestWindow> window_;
};

TEST_F(Win32KeyboardTest, SentKeysArriveWithVirtualKeyAndScanCode) {
  struct Case {
    const char* name;
    KeyCombo keys;
    std::vector<KeyMessage> expected;
  };
  const std::vector<Case> cases = {
      {"a", {Key::a}, {down('A', sc_a), up('A', sc_a)}},
      {"7", {Key::digit7}, {down('7', sc_7), up('7', sc_7)}},
      {"f5", {Key::f5}, {down(VK_F5, sc_f5), up(VK_F5, sc_f5)}},
      // Wine's layout table has no scan code for these: the backend's own
      // table must supply it.
      {"f13", {Key::f13}, {down(VK_F13, sc_f13), up(VK_F13, sc_f13)}},
      {"f24", {Key::f24}, {down(VK_F24, sc_f24), up(VK_F24, sc_f24)}},
      {"keypad 5", {Key::keypad5}, {down(VK_NUMPAD5, sc_kp5), up(VK_NUMPAD5, sc_kp5)}},
      {"keypad -",
       {Key::keypad_minus},
       {down(VK_SUBTRACT, sc_kp_minus), up(VK_SUBTRACT, sc_kp_minus)}},
      {"space", {Key::space}, {down(VK_SPACE, sc_space), up(VK_SPACE, sc_space)}},
      {";", {Key::semicolon}, {down(VK_OEM_1, sc_semicolon), up(VK_OEM_1, sc_semicolon)}},
      {"/", {Key::slash}, {down(VK_OEM_2, sc_slash), up(VK_OEM_2, sc_slash)}},
      // The extended keys: the flag tells them from their keypad twins.
      {"up", {Key::up}, {down(VK_UP, sc_up, true), up(VK_UP, sc_up, true)}},
      {"right", {Key::right}, {down(VK_RIGHT, sc_right, true), up(VK_RIGHT, sc_right, true)}},
      {"delete", {Key::del}, {down(VK_DELETE, sc_delete, true), up(VK_DELETE, sc_delete, true)}},
      {"page down",
       {Key::page_down},
       {down(VK_NEXT, sc_page_down, true), up(VK_NEXT, sc_page_down, true)}},
      {"enter", {Key::enter}, {down(VK_RETURN, sc_enter), up(VK_RETURN, sc_enter)}},
      {"keypad enter",
       {Key::keypad_enter},
       {down(VK_RETURN, sc_enter, true), up(VK_RETURN, sc_enter, true)}},
      {"keypad /",
       {Key::keypad_divide},
       {down(VK_DIVIDE, sc_divide, true), up(VK_DIVIDE, sc_divide, true)}},
      // Combinations: pressed in order, released in reverse order. The
      // window sees the side-neutral modifier codes; the side is in the
      // scan code and the extended flag.
      {"ctrl+s",
       {Key::ctrl, Key::s},
       {down(VK_CONTROL, sc_ctrl), down('S', sc_s), up('S', sc_s), up(VK_CONTROL, sc_ctrl)}},
      {"right ctrl+l",
       {Key::right_ctrl, Key::l},
       {down(VK_CONTROL, sc_ctrl, true), down('L', sc_l), up('L', sc_l),
        up(VK_CONTROL, sc_ctrl, true)}},
      {"shift+f1",
       {Key::shift, Key::f1},
       {down(VK_SHIFT, sc_lshift), down(VK_F1, sc_f1), up(VK_F1, sc_f1), up(VK_SHIFT, sc_lshift)}},
      {"right shift+a",
       {Key::right_shift, Key::a},
       {down(VK_SHIFT, sc_rshift), down('A', sc_a), up('A', sc_a), up(VK_SHIFT, sc_rshift)}},
      {"alt+x",
       {Key::alt, Key::x},
       {down(VK_MENU, sc_alt), down('X', sc_x), up('X', sc_x), up(VK_MENU, sc_alt)}},
      {"right alt+x",
       {Key::right_alt, Key::x},
       {down(VK_MENU, sc_alt, true), down('X', sc_x), up('X', sc_x), up(VK_MENU, sc_alt, true)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    window_->clear_keys();
    keyboard().send(c.keys);
    window_gets(c.expected.size());
    EXPECT_EQ(window_->keys(), c.expected)
        << "got " << describe(window_->keys()) << "\nwanted " << describe(c.expected);
  }
}

TEST_F(Win32KeyboardTest, HeldKeysArePressedUntilReleased) {
  struct Case {
    const char* name;
    std::vector<HeldKeys::Held> hold;
    std::vector<KeyCombo> pressed;
    std::vector<KeyCombo> not_pressed;
    // Wine records an injected right shift in the key state as the left one
    // (GetAsyncKeyState(VK_RSHIFT) stays up, VK_LSHIFT goes down), although
    // the window and the keyboard hook get the right shift's codes. Only the
    // side-neutral "shift" can be checked there.
    bool side_lost_under_wine = false;
  };
  const std::vector<Case> cases = {
      {"a", {{'A', sc_a, false}}, {{Key::a}}, {{Key::s}, {Key::shift}, {Key::shift, Key::a}}},
      {"left shift",
       {{VK_LSHIFT, sc_lshift, false}},
       {{Key::shift}, {Key::left_shift}},
       {{Key::right_shift}, {Key::ctrl}}},
      {"right shift",
       {{VK_RSHIFT, sc_rshift, false}},
       {{Key::shift}, {Key::right_shift}},
       {{Key::left_shift}},
       true},
      {"right ctrl",
       {{VK_RCONTROL, sc_ctrl, true}},
       {{Key::ctrl}, {Key::right_ctrl}},
       {{Key::left_ctrl}, {Key::alt}}},
      {"left alt", {{VK_LMENU, sc_alt, false}}, {{Key::alt}, {Key::left_alt}}, {{Key::right_alt}}},
      {"ctrl and s",
       {{VK_LCONTROL, sc_ctrl, false}, {'S', sc_s, false}},
       {{Key::ctrl, Key::s}, {Key::s}, {Key::left_ctrl}},
       {{Key::ctrl, Key::l}, {Key::shift, Key::s}}},
      {"f13", {{VK_F13, sc_f13, false}}, {{Key::f13}}, {{Key::f14}}},
      {"keypad 5", {{VK_NUMPAD5, sc_kp5, false}}, {{Key::keypad5}}, {{Key::digit5}}},
      {"up", {{VK_UP, sc_up, true}}, {{Key::up}}, {{Key::down}, {Key::keypad8}}},
  };
  const bool wine = test::running_under_wine();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HeldKeys held;
    for (const HeldKeys::Held& k : c.hold) held.press(k.vk, k.scan, k.extended);
    if (wine && c.side_lost_under_wine) {
      std::printf("[   NOTE   ] %s: Wine keeps no side for this key; only \"shift\" is checked\n",
                  c.name);
      EXPECT_TRUE(pump_until([&] { return keyboard().is_pressed({Key::shift}); }));
      held.release_all();
      EXPECT_TRUE(pump_until([&] { return !keyboard().is_pressed({Key::shift}); }));
      continue;
    }
    for (const KeyCombo& keys : c.pressed) {
      EXPECT_TRUE(pump_until([&] { return keyboard().is_pressed(keys); }))
          << "not seen as held: " << names(keys);
    }
    for (const KeyCombo& keys : c.not_pressed) {
      EXPECT_FALSE(keyboard().is_pressed(keys)) << "seen as held: " << names(keys);
    }
    held.release_all();
    for (const KeyCombo& keys : c.pressed) {
      EXPECT_TRUE(pump_until([&] { return !keyboard().is_pressed(keys); }))
          << "still held after release: " << names(keys);
    }
  }
  EXPECT_FALSE(keyboard().is_pressed({}));
}

// Counts the runs of one hotkey's action and remembers the thread it ran on.
struct HotkeyProbe {
  std::atomic<int> runs{0};
  std::atomic<DWORD> thread{0};
  std::function<void()> action() {
    return [this] {
      thread = GetCurrentThreadId();
      ++runs;
    };
  }
};

TEST_F(Win32KeyboardTest, HotkeyFiresOnItsOwnThreadAndTheWindowStillGetsTheKeys) {
  HotkeyProbe save;
  ASSERT_TRUE(keyboard().add_hotkey({Key::ctrl, Key::s}, save.action()));
  keyboard().send({Key::ctrl, Key::s});
  ASSERT_TRUE(pump_until([&] { return save.runs == 1 && window_->keys().size() >= 4; }))
      << "runs " << save.runs << ", window got " << describe(window_->keys());
  EXPECT_NE(save.thread.load(), GetCurrentThreadId());
  const std::vector<KeyMessage> expected = {down(VK_CONTROL, sc_ctrl), down('S', sc_s),
                                            up('S', sc_s), up(VK_CONTROL, sc_ctrl)};
  EXPECT_EQ(window_->keys(), expected) << describe(window_->keys());
}

TEST_F(Win32KeyboardTest, HotkeyFiresOnlyForItsWholeCombinationOncePerPress) {
  HotkeyProbe save;
  HotkeyProbe lock;
  HotkeyProbe panic;
  HotkeyProbe right_handed;
  ASSERT_TRUE(keyboard().add_hotkey({Key::ctrl, Key::s}, save.action()));
  ASSERT_TRUE(keyboard().add_hotkey({Key::ctrl, Key::l}, lock.action()));
  ASSERT_TRUE(keyboard().add_hotkey({Key::shift, Key::f5}, panic.action()));
  ASSERT_TRUE(keyboard().add_hotkey({Key::right_shift, Key::f6}, right_handed.action()));

  // Near misses. The hook sees events in order and queues actions in order,
  // so once the ctrl+l sent last has fired, all of these have been judged.
  keyboard().send({Key::s});
  keyboard().send({Key::ctrl});
  keyboard().send({Key::alt, Key::s});
  keyboard().send({Key::shift, Key::s});
  keyboard().send({Key::f5});
  keyboard().send({Key::left_shift, Key::f6});
  keyboard().send({Key::ctrl, Key::l});
  ASSERT_TRUE(pump_until([&] { return lock.runs == 1; }));
  EXPECT_EQ(save.runs, 0);
  EXPECT_EQ(panic.runs, 0);
  EXPECT_EQ(right_handed.runs, 0);

  // Held down: the keyboard repeats the key, the hotkey fires once.
  {
    HeldKeys held;
    held.press(VK_LCONTROL, sc_ctrl);
    for (int repeat = 0; repeat < 4; ++repeat) hardware_key('S', sc_s, false, false);
    held.press('S', sc_s);
  }
  keyboard().send({Key::ctrl, Key::l});
  ASSERT_TRUE(pump_until([&] { return lock.runs == 2; }));
  EXPECT_EQ(save.runs, 1);

  // Either hand's key stands for "shift" and "ctrl".
  keyboard().send({Key::right_shift, Key::f5});
  keyboard().send({Key::right_ctrl, Key::s});
  keyboard().send({Key::right_shift, Key::f6});
  ASSERT_TRUE(pump_until([&] {
    return panic.runs == 1 && save.runs == 2 && right_handed.runs == 1;
  })) << "shift+f5 runs "
      << panic.runs << ", ctrl+s runs " << save.runs << ", right shift+f6 runs "
      << right_handed.runs;
}

TEST_F(Win32KeyboardTest, HotkeyCannotBeMadeOfNothing) {
  EXPECT_FALSE(keyboard().add_hotkey({}, [] {}));
  EXPECT_FALSE(keyboard().add_hotkey({Key::none}, [] {}));
  EXPECT_FALSE(keyboard().add_hotkey({Key::ctrl, Key::s}, nullptr));
}

TEST_F(Win32KeyboardTest, KeyboardWithHotkeysStopsCleanly) {
  // Several keyboards with running hooks, ended in turn while keys flow:
  // each must unhook and join its threads without waiting for a key.
  for (int round = 0; round < 3; ++round) {
    Platform other;
    ASSERT_NO_THROW(other = open_platform());
    HotkeyProbe probe;
    ASSERT_TRUE(other.keyboard->add_hotkey({Key::ctrl, Key::s}, probe.action()));
    other.keyboard->send({Key::ctrl, Key::s});
    ASSERT_TRUE(pump_until([&] { return probe.runs == 1; }));
    other.keyboard.reset();
  }
  // The keys still flow to the window after the hooks are gone.
  window_->clear_keys();
  keyboard().send({Key::a});
  ASSERT_TRUE(window_gets(2));
  EXPECT_EQ(window_->keys(), (std::vector<KeyMessage>{down('A', sc_a), up('A', sc_a)}));
}

}  // namespace
}  // namespace velodial
