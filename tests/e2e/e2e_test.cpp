// Velodial and the demo game as real processes on a virtual X server with a
// window manager and a compositor: waiting for the game, following it,
// drawing over it, shifting its gears through the real keyboard, the two
// set-up hotkeys, and the end of the run.

#include <signal.h>

#include <QImage>
#include <algorithm>
#include <fstream>
#include <iostream>
#include <thread>

#include "core/dashboard_reader.h"
#include "scenario.h"

namespace velodial::e2e {
namespace {

namespace fs = std::filesystem;

// Watches for a while and reports every time `bad` held, by the sample.
int count_samples_where(const std::function<bool()>& bad, Clock::duration span) {
  int hits = 0;
  const auto end = Clock::now() + span;
  while (Clock::now() < end) {
    hits += bad() ? 1 : 0;
    std::this_thread::sleep_for(milliseconds(2));
  }
  return hits;
}

// ---------------------------------------------------------------------------
// Waiting for the game, and seeing it once

using Waiting = E2eTest;

TEST_F(Waiting, ReportsTheGameOnceHoweverOftenTheFocusMoves) {
  ChildProcess& velodial = start_velodial();
  // The hotkeys before any capture: nothing to save, nothing to lock.
  desk_.chord({"Control_L", "s"});
  desk_.chord({"Control_L", "l"});

  // While waiting, nothing more is said and nothing is shown, tick after tick.
  EXPECT_EQ(count_samples_where([&] { return find_overlay().has_value(); }, seconds(1)), 0);
  std::vector<std::string> out = velodial.out_lines();
  ASSERT_FALSE(out.empty());
  EXPECT_EQ(out.back(), kReadyLine);
  EXPECT_EQ(velodial.count_out(kDetectedLine), 0u);

  const Window other = desk_.create_window("another program", 300, 200);
  ASSERT_TRUE(poll_until([&] { return desk_.client_titled("another program").has_value(); },
                         kEventTimeout));

  start_demo(quiet_demo().args());
  ASSERT_TRUE(velodial.wait_for_line(kDetectedLine, kEventTimeout));
  ASSERT_TRUE(wait_overlay_shown());

  for (int round = 0; round < 4; ++round) {
    SCOPED_TRACE("focus round " + std::to_string(round));
    desk_.activate(other);
    ASSERT_TRUE(wait_active(other));
    ASSERT_TRUE(wait_overlay_hidden());
    desk_.activate(demo_window_);
    ASSERT_TRUE(wait_active(demo_window_));
    ASSERT_TRUE(wait_overlay_shown());
  }
  EXPECT_EQ(velodial.count_out(kDetectedLine), 1u);

  // The hotkey thread takes presses in order: this lock is answered only
  // after the early presses were, and must be a first lock.
  const std::size_t before = velodial.out_lines().size();
  desk_.chord({"Control_L", "l"});
  const auto locked =
      velodial.wait_for_line(lock_line(demo_box(quiet_demo())), kEventTimeout, before);
  ASSERT_TRUE(locked) << "no lock message after the early presses";
  EXPECT_EQ(*locked, before) << "the early presses printed something";
  EXPECT_FALSE(fs::exists(config_.dir() / "screenshot.png"));
  EXPECT_EQ(velodial.count_out(kSavedLine), 0u);
}

// ---------------------------------------------------------------------------
// The overlay over the game

using Overlay = E2eTest;

TEST_F(Overlay, NeverTakesTheForegroundAndDoesNotFlicker) {
  start_velodial();
  start_demo(quiet_demo().args());
  ASSERT_TRUE(wait_overlay_shown());
  const Window overlay = *find_overlay();
  EXPECT_NE(desk_.active_window(), overlay);

  // Every unmapping and every change of the active window is an event: none
  // may come while the game stays in front, not even between two samples.
  desk_.start_watching(overlay);
  int not_active = 0;
  int not_shown = 0;
  const auto end = Clock::now() + seconds(2);
  while (Clock::now() < end) {
    not_active += desk_.active_window() != demo_window_ ? 1 : 0;
    not_shown += desk_.is_viewable(overlay) ? 0 : 1;
    std::this_thread::sleep_for(milliseconds(2));
  }
  const XDesktop::Watched seen = desk_.stop_watching(overlay);
  EXPECT_EQ(not_active, 0);
  EXPECT_EQ(not_shown, 0);
  EXPECT_EQ(seen.unmaps, 0);
  EXPECT_EQ(seen.active_changes, 0);
}

struct PlacementCase {
  const char* name;
  int width;
  int height;
  int x_adjustment;
  int y_adjustment;
  // What a scaled desktop exports to every Qt program; none of it may move
  // the overlay off the game's pixels.
  std::map<std::string, std::optional<std::string>> desktop_env = {};
};

class OverlayPlacement : public E2eTest, public ::testing::WithParamInterface<PlacementCase> {};

TEST_P(OverlayPlacement, SitsOverThePictureAndShowsTheGamesValues) {
  const PlacementCase& c = GetParam();
  config_.set("Overlay positioning", "x_adjustment", std::to_string(c.x_adjustment));
  config_.set("Overlay positioning", "y_adjustment", std::to_string(c.y_adjustment));
  // No listener: the game keeps a gear other than its first target.
  config_.set("Gear shifting", "hshifter", "off");
  // The smoothed boost may swing around a steady reading by a rate's step on
  // every tick; without rates it only snaps, straight to the reading (which
  // is more than 15 from where it starts).
  config_.set("Boost rise and fall speed", "boost_drop_rate_per_second", "0");
  config_.set("Boost rise and fall speed", "boost_climb_rate_per_second", "0");
  FrozenDemo demo = quiet_demo();
  demo.state.gear = 3;
  demo.width = c.width;
  demo.height = c.height;
  const CropBox box = demo_box(demo);

  start_velodial(c.desktop_env);
  start_demo(demo.args(), c.desktop_env);
  ASSERT_TRUE(wait_overlay_shown());
  // Both draw with the raster engine; a GL driver would cost tens of
  // megabytes for nothing.
  EXPECT_EQ(gl_drivers_mapped(velodial_->pid()), std::vector<std::string>{});
  EXPECT_EQ(gl_drivers_mapped(demo_->pid()), std::vector<std::string>{});
  const Rect expected = expected_overlay_rect(box, c.x_adjustment, c.y_adjustment);
  ASSERT_TRUE(wait_overlay_at(expected)) << "expected " << to_string(expected) << ", overlay at "
                                         << to_string(overlay_rect().value_or(Rect{}));

  // The picture on screen: the cockpit drawn over the game, exactly where the
  // game's picture is, with the game's own values.
  const QImage rendered = expected_overlay(config_, demo, QSize(expected.width, expected.height));
  const Image client_picture = demo_client_picture(demo);
  const Rect client = *desk_.client_rect(demo_window_);
  // Allowed: a few pixels' rounding at the edges of turned needles. A single
  // wrong value (a needle, a digit, the gear) spoils thousands.
  constexpr long kAllowedMismatches = 30;
  Match match;
  Image screen;
  const bool matched = poll_until(
      [&] {
        screen = desk_.grab_root(expected);
        match = compare_overlay(screen, expected, rendered, client_picture, client, 6);
        return match.mismatched <= kAllowedMismatches;
      },
      kEventTimeout, milliseconds(50));
  if (!matched) {
    const QImage got(screen.data(), screen.width(), screen.height(), screen.stride(),
                     QImage::Format_RGB888);
    got.save(QString::fromStdString(std::string("e2e-overlay-") + c.name + "-screen.png"));
    rendered.save(QString::fromStdString(std::string("e2e-overlay-") + c.name + "-expected.png"));
    QImage differences;
    compare_overlay(screen, expected, rendered, client_picture, client, 6, &differences);
    differences.save(QString::fromStdString(std::string("e2e-overlay-") + c.name + "-diff.png"));
  }
  EXPECT_TRUE(matched) << match.mismatched << " of " << match.compared
                       << " pixels differ from the offscreen rendering (screen and rendering "
                          "saved in the test's directory)";
  EXPECT_GT(match.compared, static_cast<long>(expected.width) * expected.height / 2);
  EXPECT_GT(match.differs_from_game, 0.2) << "the screen still shows mostly the game's picture";

  // The comparison tells values apart: the same cockpit with other values
  // does not pass it.
  FrozenDemo other = demo;
  other.state.rpm = 3120;
  other.state.gear = 5;
  const QImage other_rendered =
      expected_overlay(config_, other, QSize(expected.width, expected.height));
  EXPECT_GT(compare_overlay(screen, expected, other_rendered, client_picture, client, 6).mismatched,
            10 * kAllowedMismatches);
  // Only Velodial's own lines: no complaints from the toolkit about the
  // desktop it found (a missing Wayland plugin, scaling, GL).
  for (const OutputLine& line : velodial_->lines()) {
    EXPECT_FALSE(line.error_stream) << line.text;
  }
}

INSTANTIATE_TEST_SUITE_P(Overlay, OverlayPlacement,
                         ::testing::Values(PlacementCase{"default_window", 640, 400, 0, 0},
                                           // A 4:3 window: black bars above and below the picture.
                                           PlacementCase{"letterboxed_adjusted", 640, 480, 3, -2},
                                           PlacementCase{"scaled_desktop",
                                                         640,
                                                         400,
                                                         0,
                                                         0,
                                                         {{"QT_SCALE_FACTOR", "2"},
                                                          {"QT_AUTO_SCREEN_SCALE_FACTOR", "1"}}},
                                           // DOSBox runs through XWayland there, and so must we.
                                           PlacementCase{"wayland_session",
                                                         640,
                                                         400,
                                                         0,
                                                         0,
                                                         {{"XDG_SESSION_TYPE", "wayland"},
                                                          {"WAYLAND_DISPLAY", "wayland-0"}}}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(Overlay, HidesBehindOtherWindowsAndInOtherViewsAndKeepsFollowing) {
  config_.set("General", "loop_ms", "20");
  start_velodial();
  FrozenDemo demo = quiet_demo();
  demo.state.view = demo::View::chase;
  ChildProcess& game = start_demo(demo.args());
  ASSERT_TRUE(velodial_->wait_for_line(kDetectedLine, kEventTimeout));
  // Not the cockpit view: nothing is shown, tick after tick.
  EXPECT_EQ(count_samples_where([&] { return overlay_shown(); }, seconds(1)), 0);

  desk_.tap("v");
  ASSERT_TRUE(game.wait_for_line("view cockpit", kEventTimeout));
  ASSERT_TRUE(wait_overlay_shown());
  const CropBox box = demo_box(quiet_demo());
  ASSERT_TRUE(wait_overlay_at(expected_overlay_rect(box)));

  // Another window in front: hidden until the game is back in front.
  const Window other = desk_.create_window("another program", 400, 300);
  ASSERT_TRUE(wait_active(other));
  ASSERT_TRUE(wait_overlay_hidden());
  desk_.activate(demo_window_);
  ASSERT_TRUE(wait_active(demo_window_));
  ASSERT_TRUE(wait_overlay_shown());

  // The chase view hides it; the game moves meanwhile; back in the cockpit
  // the overlay appears where the game now is, not where it was.
  const Rect before = *desk_.client_rect(demo_window_);
  desk_.tap("v");
  ASSERT_TRUE(game.wait_for_line("view chase", kEventTimeout));
  ASSERT_TRUE(wait_overlay_hidden());
  move_demo(before.x + 150, before.y + 90);
  const Rect moved = expected_overlay_rect(box);
  // Ticks must see the moved window in the chase view; nothing shows when
  // one has, so the test gives them time: about twenty-five at 20 ms.
  std::this_thread::sleep_for(milliseconds(500));
  const std::size_t said = game.out_lines().size();
  desk_.tap("v");
  ASSERT_TRUE(game.wait_for_line("view cockpit", kEventTimeout, said));
  std::optional<Rect> first_seen;
  ASSERT_TRUE(poll_until(
      [&] {
        if (!overlay_shown()) return false;
        first_seen = overlay_rect();
        return true;
      },
      kEventTimeout, milliseconds(1)));
  EXPECT_EQ(first_seen, moved) << "the overlay showed at " << to_string(first_seen.value_or(Rect{}))
                               << " before moving to " << to_string(moved);
  EXPECT_TRUE(wait_overlay_at(moved));
}

// ---------------------------------------------------------------------------
// Shifting through the real keyboard

using Shifting = E2eTest;

// The keysym of a key named in "velodial.ini" (single letters here).
std::string key_of(const ScratchConfig& config, const std::string& key) {
  return config.get("Gear shifting", key);
}

std::vector<std::string> shift_lines(const ChildProcess& game) {
  std::vector<std::string> lines;
  for (const auto& line : game.out_lines()) {
    if (line.rfind("shift", 0) == 0 || line.rfind("gear", 0) == 0) lines.push_back(line);
  }
  return lines;
}

TEST_F(Shifting, HoldingGearFiveFromSecondSendsThreeShiftUps) {
  config_.set("Gear shifting", "hshifter", "on");
  config_.set("Gear shifting", "clutch", "off");
  const std::string gear5 = key_of(config_, "shifter_gear5_key");
  start_velodial();
  FrozenDemo demo = quiet_demo();
  demo.state.gear = 2;
  demo.state.view = demo::View::chase;  // the listener waits for the cockpit
  ChildProcess& game = start_demo(demo.args());
  ASSERT_TRUE(velodial_->wait_for_line(kDetectedLine, kEventTimeout));

  // The lever is in fifth before the listener's first look.
  desk_.key(gear5, true);
  desk_.tap("v");
  ASSERT_TRUE(game.wait_for_line("view cockpit", kEventTimeout));
  const bool fifth = game.wait_for_line("gear 5", kEventTimeout).has_value();
  // Held on: the dashboard shows fifth, nothing more is sent.
  std::this_thread::sleep_for(milliseconds(1500));
  desk_.key(gear5, false);
  ASSERT_TRUE(fifth);
  EXPECT_EQ(shift_lines(game), (std::vector<std::string>{"shift up", "gear 3", "shift up", "gear 4",
                                                         "shift up", "gear 5"}));
}

TEST_F(Shifting, ClutchModeGrindsWithoutTheClutchAndShiftsOnItsRelease) {
  config_.set("Gear shifting", "hshifter", "on");
  config_.set("Gear shifting", "clutch", "on");
  const std::string clutch = key_of(config_, "clutch_key");
  const std::string gear4 = key_of(config_, "shifter_gear4_key");
  const double listener_delay = std::stod(config_.get("General", "key_listener_delay"));
  // Several of the listener's passes: nothing shows when one has run, so the
  // test gives it this long to see each position of the lever.
  const auto passes = milliseconds(static_cast<int>(listener_delay * 1000 * 8) + 200);
  start_velodial();
  FrozenDemo demo = quiet_demo();
  demo.state.gear = 2;
  ChildProcess& game = start_demo(demo.args());
  ASSERT_TRUE(wait_overlay_shown());
  std::this_thread::sleep_for(passes);  // the lever in neutral

  // Into fourth without the clutch: the gears grind, nothing is sent, and
  // pressing the clutch afterwards does not take the gear.
  desk_.key(gear4, true);
  std::this_thread::sleep_for(passes);
  desk_.key(clutch, true);
  std::this_thread::sleep_for(passes);
  desk_.key(clutch, false);
  std::this_thread::sleep_for(passes);
  desk_.key(gear4, false);
  std::this_thread::sleep_for(passes);
  EXPECT_TRUE(shift_lines(game).empty()) << "a grinding gear was taken";

  // Clutch in, lever into fourth, clutch out: two shift-ups to fourth.
  desk_.key(clutch, true);
  std::this_thread::sleep_for(passes);
  desk_.key(gear4, true);
  std::this_thread::sleep_for(passes);
  EXPECT_TRUE(shift_lines(game).empty()) << "shifted with the clutch held";
  desk_.key(clutch, false);
  const bool fourth = game.wait_for_line("gear 4", kEventTimeout).has_value();
  std::this_thread::sleep_for(passes);
  desk_.key(gear4, false);
  ASSERT_TRUE(fourth);
  EXPECT_EQ(shift_lines(game),
            (std::vector<std::string>{"shift up", "gear 3", "shift up", "gear 4"}));
}

// ---------------------------------------------------------------------------
// The set-up hotkeys

using Hotkeys = E2eTest;

// The screenshot must be the game's normalized frame, pixel for pixel,
// except at the digit sample points, which are pure red.
void expect_screenshot(const fs::path& path, const FrozenDemo& demo,
                       const DashboardLayout& layout) {
  ASSERT_FALSE(layout.digit_probes.empty());
  EXPECT_EQ(screenshot_difference(path, demo_client_picture(demo), layout), "");
}

TEST_F(Hotkeys, ScreenshotMarksTheSamplePointsAndLockPinsTheOverlay) {
  ChildProcess& velodial = start_velodial();
  const FrozenDemo demo = quiet_demo();
  start_demo(demo.args());
  ASSERT_TRUE(wait_overlay_shown());
  const CropBox box = demo_box(demo);
  ASSERT_TRUE(wait_overlay_at(expected_overlay_rect(box)));
  const DashboardLayout layout = read_ini_to_numbers_and_rollbar(config_.dir() / "dash_reader.ini");
  const fs::path shot_path = config_.dir() / "screenshot.png";
  const std::string saved = kSavedLine;

  // Ctrl+S: the normalized frame with every digit sample point in red.
  desk_.chord({"Control_L", "s"});
  ASSERT_TRUE(velodial.wait_for_line(saved, kEventTimeout));
  expect_screenshot(shot_path, demo, layout);
  // Beside it the same frame unmarked, and what Velodial read from it.
  EXPECT_TRUE(velodial.wait_for_line(
      "Readings: rpm 6420, boost 52, temp 181, fuel 32.75, mph 187, gear 1, f_rollbar 2, "
      "r_rollbar 5, brake 4, boost_knob 7",
      kEventTimeout))
      << velodial.transcript();
  const Image client = demo_client_picture(demo);
  const Image frame = crop_black_borders_with_coords(client).first.materialize();
  const QImage unmarked(
      QString::fromStdString((config_.dir() / "screenshot-unmarked.png").string()));
  EXPECT_TRUE(
      unmarked.convertToFormat(QImage::Format_RGB888) ==
      QImage(frame.data(), frame.width(), frame.height(), frame.stride(), QImage::Format_RGB888));

  // Pressed in another program, with the game behind it: the latest capture
  // is saved all the same, over the earlier file.
  const Window other = desk_.create_window("another program", 300, 200);
  ASSERT_TRUE(wait_active(other));
  ASSERT_TRUE(wait_overlay_hidden());
  std::ofstream(shot_path, std::ios::trunc) << "not a picture";
  const std::size_t said = velodial.out_lines().size();
  desk_.chord({"Control_L", "s"});
  ASSERT_TRUE(velodial.wait_for_line(saved, kEventTimeout, said));
  expect_screenshot(shot_path, demo, layout);
  desk_.activate(demo_window_);
  ASSERT_TRUE(wait_active(demo_window_));
  ASSERT_TRUE(wait_overlay_shown());

  // Ctrl+L: locked with the box of the latest capture; the overlay stays put
  // while the game moves.
  const Rect pinned = *overlay_rect();
  desk_.chord({"Control_L", "l"});
  ASSERT_TRUE(velodial.wait_for_line(lock_line(box), kEventTimeout));
  const Rect game_at = *desk_.client_rect(demo_window_);
  move_demo(game_at.x + 120, game_at.y + 70);
  const Rect unpinned = expected_overlay_rect(box);
  EXPECT_EQ(
      count_samples_where([&] { return overlay_rect() != pinned || !overlay_shown(); }, seconds(1)),
      0)
      << "the locked overlay moved or hid";

  // Ctrl+L again: unlocked, and it follows the game again.
  desk_.chord({"Control_L", "l"});
  ASSERT_TRUE(velodial.wait_for_line(kUnlockedLine, kEventTimeout));
  EXPECT_TRUE(wait_overlay_at(unpinned)) << "expected " << to_string(unpinned) << ", overlay at "
                                         << to_string(overlay_rect().value_or(Rect{}));
}

// ---------------------------------------------------------------------------
// The end of the run

enum class Close { window_manager, demo_process_ended };

class Ending : public E2eTest, public ::testing::WithParamInterface<Close> {};

TEST_P(Ending, ClosingTheGameEndsVelodialWithStatusZero) {
  // With the gear listener running: its thread must end too.
  config_.set("Gear shifting", "hshifter", "on");
  ChildProcess& velodial = start_velodial();
  ChildProcess& game = start_demo(quiet_demo().args());
  ASSERT_TRUE(wait_overlay_shown());

  if (GetParam() == Close::window_manager) {
    desk_.close(demo_window_);
  } else {
    game.signal(SIGTERM);
  }
  ASSERT_TRUE(velodial.wait_for_line(kEndingLine, kEventTimeout));
  // Ending includes the sanitizers' leak scan in their build: on a busy
  // machine that alone can take seconds.
  const std::optional<int> status = velodial.wait_exit(kStartTimeout);
  ASSERT_TRUE(status.has_value()) << "Velodial still runs after the game closed";
  EXPECT_EQ(*status, 0);
  EXPECT_EQ(velodial.out_lines().back(), kEndingLine);
  EXPECT_EQ(velodial.count_out(kEndingLine), 1u);
  if (GetParam() == Close::window_manager) {
    EXPECT_EQ(game.wait_exit(kEventTimeout), 0);
  }
}

INSTANTIATE_TEST_SUITE_P(Ending, Ending,
                         ::testing::Values(Close::window_manager, Close::demo_process_ended),
                         [](const auto& info) {
                           return info.param == Close::window_manager ? "ClosedThroughTheManager"
                                                                      : "DemoProcessEnded";
                         });

// ---------------------------------------------------------------------------
// A game window that goes away for a moment

using Vanishing = E2eTest;

// Whether the manager lists `w` among its clients: it drops a withdrawn one.
bool manager_lists(test::XDesktop& desk, Window w) {
  const auto clients = desk.clients();
  return std::find(clients.begin(), clients.end(), w) != clients.end();
}

TEST_F(Vanishing, AWindowUnmappedForAMomentHidesTheOverlayAndTheRunGoesOn) {
  ChildProcess& velodial = start_velodial();
  start_demo(quiet_demo().args());
  ASSERT_TRUE(wait_overlay_shown());

  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    desk_.unmap(demo_window_);
    ASSERT_TRUE(poll_until([&] { return !manager_lists(desk_, demo_window_); }, kEventTimeout))
        << "the manager still lists the unmapped window";
    ASSERT_TRUE(wait_overlay_hidden());
    desk_.map(demo_window_);
    ASSERT_TRUE(poll_until([&] { return manager_lists(desk_, demo_window_); }, kEventTimeout));
    if (desk_.active_window() != demo_window_) desk_.activate(demo_window_);
    ASSERT_TRUE(wait_active(demo_window_));
    ASSERT_TRUE(wait_overlay_shown()) << velodial.transcript();
  }
  EXPECT_EQ(velodial.count_out(kEndingLine), 0u);
  EXPECT_EQ(velodial.count_out(kDetectedLine), 1u);
  EXPECT_FALSE(velodial.wait_exit(milliseconds(0)).has_value()) << "Velodial ended";
}

TEST_F(Vanishing, AWindowTheGameReCreatesIsFollowedAndOneThatStaysAwayEndsTheRun) {
  ChildProcess& velodial = start_velodial();
  ChildProcess& game = start_demo(quiet_demo().args());
  ASSERT_TRUE(wait_overlay_shown());

  // The demo closes its window and opens a new one half a second later.
  const Window first = demo_window_;
  desk_.tap("F2");
  ASSERT_TRUE(game.wait_for_line("window closed for re-creation", kEventTimeout));
  ASSERT_TRUE(wait_overlay_hidden());
  std::optional<Window> second;
  ASSERT_TRUE(poll_until(
      [&] {
        second = desk_.client_titled(demo::kWindowTitle);
        return second && *second != first;
      },
      kEventTimeout))
      << game.transcript();
  demo_window_ = *second;
  if (desk_.active_window() != demo_window_) desk_.activate(demo_window_);
  ASSERT_TRUE(wait_active(demo_window_));
  ASSERT_TRUE(wait_overlay_shown()) << velodial.transcript();
  EXPECT_EQ(velodial.count_out(kEndingLine), 0u);
  EXPECT_EQ(velodial.count_out(kDetectedLine), 1u);
  EXPECT_TRUE(wait_overlay_at(expected_overlay_rect(demo_box(quiet_demo()))))
      << "the overlay does not sit over the new window";

  // Closed for good: the run ends with status 0.
  desk_.close(demo_window_);
  ASSERT_TRUE(velodial.wait_for_line(kEndingLine, kEventTimeout));
  EXPECT_EQ(velodial.wait_exit(kStartTimeout), 0);
  EXPECT_EQ(velodial.count_out(kEndingLine), 1u);
}

// The game's window is already hidden when Velodial starts: withdrawn (the
// manager does not list it then) or minimized. Once it is shown, it is the
// game's, and the overlay lies over it.
TEST_F(Vanishing, AGameWindowHiddenBeforeVelodialStartsIsFoundOnceShown) {
  for (const bool minimized : {false, true}) {
    SCOPED_TRACE(minimized ? "minimized" : "withdrawn");
    start_demo(quiet_demo().args());
    if (minimized) {
      desk_.minimize(demo_window_);
      ASSERT_TRUE(poll_until([&] { return !desk_.is_viewable(demo_window_); }, kEventTimeout));
    } else {
      desk_.unmap(demo_window_);
      ASSERT_TRUE(poll_until([&] { return !manager_lists(desk_, demo_window_); }, kEventTimeout))
          << "the manager still lists the unmapped window";
    }
    ChildProcess& velodial = start_velodial();
    if (!minimized) desk_.map(demo_window_);
    desk_.activate(demo_window_);
    ASSERT_TRUE(wait_active(demo_window_));
    ASSERT_TRUE(velodial.wait_for_line(kDetectedLine, kEventTimeout)) << velodial.transcript();
    ASSERT_TRUE(wait_overlay_shown()) << velodial.transcript();
    EXPECT_TRUE(wait_overlay_at(expected_overlay_rect(demo_box(quiet_demo()))))
        << "the overlay does not sit over the window";
    EXPECT_EQ(velodial.count_out(kDetectedLine), 1u);

    desk_.close(demo_window_);
    ASSERT_TRUE(velodial.wait_for_line(kEndingLine, kEventTimeout));
    EXPECT_EQ(velodial.wait_exit(kStartTimeout), 0);
    overlay_.reset();
  }
}

// A driver stops Velodial from its console (Ctrl+C) or a service manager
// stops it: the audio library must not swallow those signals.
class Stopping : public E2eTest {};

TEST_F(Stopping, InterruptOrTerminateEndsVelodial) {
  for (const int sig : {SIGINT, SIGTERM}) {
    SCOPED_TRACE(sig);
    ChildProcess& velodial = start_velodial();  // returns once it waits for the game
    velodial.signal(sig);
    const std::optional<int> status = velodial.wait_exit(kStartTimeout);
    EXPECT_TRUE(status.has_value()) << "Velodial ignored signal " << sig;
  }
}

}  // namespace
}  // namespace velodial::e2e
