// The gear listener on its real thread with the real keyboard of an X server
// (run under a private Xvfb): the shifter key is held down through XTEST, and
// the shift keys the listener sends arrive as key presses at the focused
// window, which stands in for the game.

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "app/gears/gear_handler.h"
#include "app/gears/gear_listener.h"
#include "core/settings.h"
#include "gear_test_files.h"
#include "listener_sync.h"
#include "platform/platform.h"
#include "poll.h"
// Xlib's macros (None, True, Bool...) come last so they clash with nothing.
#include "x_test_window.h"

namespace velodial {
namespace {

using namespace std::chrono_literals;
using test::GearSettingsText;
using test::HandlerSandbox;
using test::PauseGate;

constexpr double kUpshiftDelay = 0.1;  // as in GearSettingsText

// The real keyboard, counting what goes through it.
class CountingKeyboard : public Keyboard {
 public:
  explicit CountingKeyboard(Keyboard& real) : real_(real) {}
  KeyState held_keys(const KeyCombo& keys) override { return real_.held_keys(keys); }
  void send(const KeyCombo& keys) override {
    real_.send(keys);
    std::lock_guard lock(mutex_);
    ++sent_;
    changed_.notify_all();
  }
  Result<> add_hotkey(const KeyCombo& keys, std::function<void()> action) override {
    return real_.add_hotkey(keys, std::move(action));
  }
  int sent() {
    std::lock_guard lock(mutex_);
    return sent_;
  }
  bool wait_for_sent(int count, std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] { return sent_ >= count; });
  }

 private:
  Keyboard& real_;
  std::mutex mutex_;
  std::condition_variable changed_;
  int sent_ = 0;
};

// A window of our own with the input focus, counting the presses of one key.
class FocusedWindow {
 public:
  FocusedWindow(test::XDesktop& desktop, const std::string& counted)
      : desktop_(desktop),
        window_(desktop, options()),
        counted_(XKeysymToKeycode(desktop.display(), XStringToKeysym(counted.c_str()))) {}

  // Shows the window and gives it the focus; fails the test when it cannot.
  void show() {
    ASSERT_NO_FATAL_FAILURE(window_.show(false));
    ASSERT_TRUE(desktop_.focus(window_.id())) << "the window never got the focus";
  }

  // Reads the key presses that have arrived; returns how many of the counted
  // key arrived in all, once at least `count` have or the time is up.
  int wait_for_presses(int count, std::chrono::milliseconds timeout) {
    test::poll_until(
        [&] {
          XEvent e;
          while (XCheckTypedWindowEvent(desktop_.display(), window_.id(), KeyPress, &e)) {
            if (e.xkey.keycode == counted_) ++presses_;
          }
          return presses_ >= count;
        },
        timeout, 2ms);
    return presses_;
  }

 private:
  static test::WindowOptions options() {
    test::WindowOptions o;
    o.title = "game";
    o.x = 0;
    o.y = 0;
    o.width = 200;
    o.height = 200;
    o.events = KeyPressMask | StructureNotifyMask;
    return o;
  }

  test::XDesktop& desktop_;
  test::TestWindow window_;
  KeyCode counted_ = 0;
  int presses_ = 0;
};

TEST(GearListenerX11, StartStopDuringASequenceAndStartAgain) {
  HandlerSandbox sandbox;
  Platform platform;
  ASSERT_NO_THROW(platform = open_platform());
  CountingKeyboard keyboard(*platform.keyboard);
  test::XDesktop desktop;
  FocusedWindow game(desktop, "a");  // icr2_shiftup_key
  ASSERT_NO_FATAL_FAILURE(game.show());

  PauseGate gate;
  GameState gs;
  gs.gear = 1;
  ::testing::internal::CaptureStdout();
  GearHandler handler(gs, SettingsFile::parse(GearSettingsText{}.text(), "velodial.ini"), keyboard,
                      sandbox.path(), gate.sleeper(kUpshiftDelay));
  ::testing::internal::GetCapturedStdout();

  {
    test::HeldKey lever(desktop, "u");  // shifter_gear5_key
    ASSERT_TRUE(keyboard.is_pressed({Key::u}));
    std::optional<GearListenerThread> listener;
    listener.emplace(handler, gs);

    listener->start();
    ASSERT_TRUE(gate.wait_for_waiter(10s)) << "the first shift-up's pause";
    EXPECT_EQ(keyboard.sent(), 1);
    auto stopping = std::async(std::launch::async, [&] { listener->stop(); });
    // The pause ends only once the stop has been asked for, as a real one would.
    ASSERT_TRUE(test::wait_until_set(listener->stop_event(), 10s));
    gate.open();
    ASSERT_EQ(stopping.wait_for(10s), std::future_status::ready);
    stopping.get();
    EXPECT_FALSE(listener->running());
    EXPECT_EQ(gate.threads_ended(), 1) << "the stopped run's thread still runs";
    EXPECT_EQ(keyboard.sent(), 1) << "the stopped sequence sent no more";
    EXPECT_EQ(game.wait_for_presses(1, 10s), 1);

    // The dashboard still shows 1: a new run starts unlocked and shifts again.
    gate.shut();
    listener->start();
    ASSERT_TRUE(gate.wait_for_waiter(10s));
    // Dropping the owner mid-sequence ends the sequence too.
    const StopEvent& stop = listener->stop_event();
    auto dropping = std::async(std::launch::async, [&] { listener.reset(); });
    ASSERT_TRUE(test::wait_until_set(stop, 10s));
    gate.open();
    ASSERT_EQ(dropping.wait_for(10s), std::future_status::ready);
    dropping.get();
    EXPECT_EQ(keyboard.sent(), 2);
    EXPECT_EQ(game.wait_for_presses(2, 10s), 2);
    EXPECT_EQ(gate.threads_ended(), 2) << "the dropped run's thread still runs";
  }
  EXPECT_EQ(handler.shift_state().target_gear, 5);
  EXPECT_FALSE(keyboard.is_pressed({Key::u}));
}

}  // namespace
}  // namespace velodial
