// The hotkey that hides the overlay, and hotkeys of the driver's choosing,
// pressed on the real keyboard with the real program over the demo game.

#include <fstream>
#include <string>

#include "scenario.h"
#include "telemetry_reading.h"
#include "udp_receiver.h"

namespace velodial::e2e {
namespace {

namespace fs = std::filesystem;
using test::json_value;
using test::UdpReceiver;

// Waits for `count` frame cycles that read the dashboard (or saw it out of
// sight), told by the JSON stream; false when they do not come.
bool wait_cycles(UdpReceiver& json, bool cockpit, int count) {
  for (int seen = 0; seen < count;) {
    const auto text = json.receive_text(std::chrono::duration_cast<milliseconds>(kEventTimeout));
    if (!text) return false;
    if (json_value(*text, "cockpit") == (cockpit ? "true" : "false")) ++seen;
  }
  return true;
}

using Hotkeys = E2eTest;

TEST_F(Hotkeys, TheToggleKeepsTheOverlayHiddenThroughViewChangesUntilPressedAgain) {
  UdpReceiver json;  // tells when frame cycles have run
  config_.append("\n[Telemetry]\njson = " + json.address() + "\n");
  ChildProcess& velodial = start_velodial();
  ChildProcess& game = start_demo(quiet_demo().args());
  ASSERT_TRUE(wait_overlay_shown());

  desk_.chord({"Control_L", "o"});
  ASSERT_TRUE(velodial.wait_for_line("Overlay hidden; ctrl+o shows it again", kEventTimeout));
  ASSERT_TRUE(wait_overlay_hidden());

  // The chase view and back: cycle after cycle in the cockpit, still hidden,
  // while the dashboard is read.
  desk_.tap("v");
  ASSERT_TRUE(game.wait_for_line("view chase", kEventTimeout));
  ASSERT_TRUE(wait_cycles(json, false, 3));
  std::size_t said = game.out_lines().size();
  desk_.tap("v");
  ASSERT_TRUE(game.wait_for_line("view cockpit", kEventTimeout, said));
  for (int cycle = 0; cycle < 10; ++cycle) {
    ASSERT_TRUE(wait_cycles(json, true, 1));
    EXPECT_FALSE(overlay_shown()) << "shown on cycle " << cycle;
  }

  // Another window in front and the game back: still hidden.
  const Window other = desk_.create_window("another program", 300, 200);
  ASSERT_TRUE(wait_active(other));
  ASSERT_TRUE(wait_cycles(json, false, 3));
  desk_.activate(demo_window_);
  ASSERT_TRUE(wait_active(demo_window_));
  ASSERT_TRUE(wait_cycles(json, true, 5));
  EXPECT_FALSE(overlay_shown());

  // The second press brings it back, over the game.
  desk_.chord({"Control_L", "o"});
  ASSERT_TRUE(velodial.wait_for_line("Overlay shown again", kEventTimeout));
  ASSERT_TRUE(wait_overlay_shown());
  EXPECT_TRUE(wait_overlay_at(expected_overlay_rect(demo_box(quiet_demo()))));
}

TEST_F(Hotkeys, KeysFromTheSettingsTakeThePlaceOfTheDefaults) {
  config_.append(
      "\n[Hotkeys]\nscreenshot_key = f9\nlock_key = ctrl+shift+k\ntoggle_overlay_key = f10\n");
  ChildProcess& velodial = start_velodial();
  EXPECT_TRUE(velodial.wait_for_line(
      "Hotkeys: f9 screenshot, ctrl+shift+k lock the overlay's position, f10 hide and show the "
      "overlay, ctrl+r start and stop a recording, ctrl+d calibrate",
      milliseconds(0)));
  const FrozenDemo demo = quiet_demo();
  start_demo(demo.args());
  ASSERT_TRUE(wait_overlay_shown());
  const std::string saved = kSavedLine;

  // The defaults do nothing now: the hotkey thread takes presses in order,
  // so by the time F9 is answered, they would have been.
  std::size_t before = velodial.out_lines().size();
  desk_.chord({"Control_L", "s"});
  desk_.chord({"Control_L", "l"});
  desk_.chord({"Control_L", "o"});
  desk_.tap("F9");
  const auto shot = velodial.wait_for_line(saved, kEventTimeout, before);
  ASSERT_TRUE(shot.has_value()) << velodial.transcript();
  EXPECT_TRUE(fs::exists(config_.dir() / "screenshot.png"));
  std::vector<std::string> out = velodial.out_lines();
  EXPECT_EQ(std::count(out.begin() + static_cast<std::ptrdiff_t>(before), out.end(), saved), 1);
  for (std::size_t i = before; i < *shot; ++i) {
    EXPECT_EQ(out[i], "Unmarked screenshot saved as screenshot-unmarked.png") << "line " << i;
  }
  EXPECT_TRUE(overlay_shown());

  before = velodial.out_lines().size();
  desk_.chord({"Control_L", "Shift_L", "k"});
  EXPECT_TRUE(velodial.wait_for_line(lock_line(demo_box(demo)), kEventTimeout, before));
  desk_.chord({"Control_L", "Shift_L", "k"});
  EXPECT_TRUE(velodial.wait_for_line(kUnlockedLine, kEventTimeout, before));

  desk_.tap("F10");
  ASSERT_TRUE(velodial.wait_for_line("Overlay hidden; f10 shows it again", kEventTimeout));
  EXPECT_TRUE(wait_overlay_hidden());
  desk_.tap("F10");
  ASSERT_TRUE(velodial.wait_for_line("Overlay shown again", kEventTimeout));
  EXPECT_TRUE(wait_overlay_shown());
}

}  // namespace
}  // namespace velodial::e2e
