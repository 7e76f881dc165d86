// The listener on a real thread, as the overlay controller runs it: started,
// stopped while a shift sequence is in progress or in a long pause, started
// again, and never outliving its owner. The keyboard is scripted here; the same is done with
// the real keyboard under an X server in gear_listener_x_test.cpp.

#include "app/gears/gear_listener.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <future>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>

#include "app/gears/gear_handler.h"
#include "core/settings.h"
#include "gear_test_files.h"
#include "listener_sync.h"
#include "scripted_platform.h"

namespace velodial {
namespace {

using namespace std::chrono_literals;
using test::GearSettingsText;
using test::HandlerSandbox;
using test::PauseGate;
using test::ScriptedKeyboard;

constexpr double kUpshiftDelay = 0.1;  // as in GearSettingsText
constexpr Key kLever5 = Key::u;

// A keyboard that can be made to fail, as a real facility might.
class FailingKeyboard : public ScriptedKeyboard {
 public:
  KeyState held_keys(const KeyCombo& keys) override {
    if (fail) throw std::runtime_error("keyboard facility gone");
    ++polls;
    return ScriptedKeyboard::held_keys(keys);
  }
  std::atomic<bool> fail{false};
  std::atomic<int> polls{0};
};

class GearListenerTest : public ::testing::Test {
 protected:
  GearListenerTest() {
    ::testing::internal::CaptureStdout();  // the settings block
    handler_.emplace(gs_, SettingsFile::parse(GearSettingsText{}.text(), "velodial.ini"), keyboard_,
                     sandbox_.path(), gate_.sleeper(kUpshiftDelay));
    ::testing::internal::GetCapturedStdout();
  }

  HandlerSandbox sandbox_;
  FailingKeyboard keyboard_;
  PauseGate gate_;
  GameState gs_;
  std::optional<GearHandler> handler_;
};

TEST_F(GearListenerTest, StopEndsTheShiftSequenceAndAStartShiftsAgain) {
  gs_.gear = 1;
  keyboard_.hold(kLever5);
  GearListenerThread listener(*handler_, gs_);

  listener.start();
  EXPECT_TRUE(listener.running());
  ASSERT_TRUE(gate_.wait_for_waiter(10s)) << "the first shift-up's pause";
  EXPECT_EQ(keyboard_.sent().size(), 1u);

  // Stopped in the middle of the sequence from 1 to 5: nothing more is sent.
  auto stopping = std::async(std::launch::async, [&] { listener.stop(); });
  // The pause ends only once the stop has been asked for, as a real one would.
  ASSERT_TRUE(test::wait_until_set(listener.stop_event(), 10s));
  gate_.open();
  ASSERT_EQ(stopping.wait_for(10s), std::future_status::ready);
  stopping.get();
  EXPECT_FALSE(listener.running());
  EXPECT_EQ(keyboard_.sent().size(), 1u);

  // The dashboard never showed 5 (the game here does not shift): a new run
  // starts unlocked and sends the four shift-ups.
  listener.start();
  ASSERT_TRUE(keyboard_.wait_for_sent(5, 10s));
  listener.stop();
  EXPECT_EQ(keyboard_.sent().size(), 5u);
  EXPECT_EQ(handler_->shift_state().target_gear, 5);

  // Stopping a stopped listener, or starting a running one, changes nothing.
  listener.stop();
  listener.start();
  listener.start();
  ASSERT_TRUE(keyboard_.wait_for_sent(9, 10s));
  listener.stop();
  EXPECT_EQ(keyboard_.sent().size(), 9u);
}

TEST_F(GearListenerTest, NoListenerThreadOutlivesItsOwner) {
  gs_.gear = 1;
  keyboard_.hold(kLever5);
  std::optional<GearListenerThread> listener;
  listener.emplace(*handler_, gs_);
  listener->start();
  ASSERT_TRUE(gate_.wait_for_waiter(10s));
  EXPECT_NE(gate_.waiter(), std::this_thread::get_id()) << "no thread of its own";
  EXPECT_EQ(gate_.threads_ended(), 0);

  // Dropping the owner in the middle of a shift sequence ends the thread.
  const StopEvent& stop = listener->stop_event();
  auto dropping = std::async(std::launch::async, [&] { listener.reset(); });
  ASSERT_TRUE(test::wait_until_set(stop, 10s));
  gate_.open();
  ASSERT_EQ(dropping.wait_for(10s), std::future_status::ready);
  dropping.get();
  EXPECT_EQ(keyboard_.sent().size(), 1u);
  // Ended by the time the owner is gone, not some time later.
  EXPECT_EQ(gate_.threads_ended(), 1) << "the listener's thread outlived its owner";
}

// Real pauses, as Velodial runs them: however long the settings make them,
// stopping the listener ends them at once, so the watch tick (which waits for
// the stop) never freezes.
TEST(GearListenerPauses, StoppingEndsALongPauseAtOnce) {
  const struct {
    const char* name;
    int game_gear;  // the lever is in fifth
    std::size_t sent;
  } cases[] = {
      {"the pause after a pass", 5, 0},
      {"the pause after a shift key", 1, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    HandlerSandbox sandbox;
    FailingKeyboard keyboard;
    GameState gs;
    gs.gear = c.game_gear;
    keyboard.hold(kLever5);
    GearSettingsText settings;
    settings.key_listener_delay = "3600";
    settings.gear["upshift_delay"] = "3600";
    ::testing::internal::CaptureStdout();
    GearHandler handler(gs, SettingsFile::parse(settings.text(), "velodial.ini"), keyboard,
                        sandbox.path(), system_sleeper());
    ::testing::internal::GetCapturedStdout();
    auto listener = std::make_shared<GearListenerThread>(handler, gs);
    listener->start();
    // The first pass has looked at the lever, and sent what it sends.
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (keyboard.polls.load() == 0 && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(1ms);
    }
    ASSERT_GT(keyboard.polls.load(), 0);
    ASSERT_TRUE(keyboard.wait_for_sent(c.sent, 10s));

    auto stopping = std::async(std::launch::async, [listener] { listener->stop(); });
    const bool stopped = stopping.wait_for(10s) == std::future_status::ready;
    EXPECT_TRUE(stopped) << "stopping waited for the hour-long pause";
    if (!stopped) std::_Exit(1);  // the pause would hold the test for an hour
    EXPECT_FALSE(listener->running());
    EXPECT_EQ(keyboard.sent().size(), c.sent);
  }
}

TEST_F(GearListenerTest, ARunThatFailsEndsWithAReportAndIsStartedAgain) {
  gate_.open();
  GearListenerThread listener(*handler_, gs_);
  keyboard_.fail = true;
  ::testing::internal::CaptureStderr();
  listener.start();
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (listener.running() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(1ms);
  }
  EXPECT_FALSE(listener.running());
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "Gear listener stopped: keyboard facility gone\n");

  keyboard_.fail = false;
  gs_.gear = 2;  // target 1 from the start: one shift-down
  listener.start();
  EXPECT_TRUE(keyboard_.wait_for_sent(1, 10s));
  listener.stop();
  EXPECT_EQ(keyboard_.sent(), (std::vector<KeyCombo>{{Key::z}}));
}

}  // namespace
}  // namespace velodial
