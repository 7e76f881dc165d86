// The watch tick and the frame cycle, tick by tick, on a scripted desktop:
// what is captured, where the overlay goes, when it shows, when the listener
// runs, what the hotkeys do, and when the run ends.

#include <gtest/gtest.h>
#include <unistd.h>

#include <QApplication>
#include <QImage>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <thread>
#include <tuple>

#include "app/overlay_handler.h"
#include "app/png_file.h"
#include "app/settings_reloader.h"
#include "core/calibration.h"
#include "core/cockpit_pixels.h"
#include "core/dashboard_reader.h"
#include "core/game_state.h"
#include "scratch_dir.h"
#include "scripted_platform.h"
#include "telemetry_reading.h"
#include "tools/demo/demo_frame.h"
#include "udp_receiver.h"

namespace velodial::test {
namespace {

namespace fs = std::filesystem;

// Datagrams on 127.0.0.1 arrive at once; the wait is generous.
constexpr std::chrono::milliseconds kArrival(5000);

// Main settings with the given Gear shifting flag and reference pixels.
std::string main_settings(const std::string& hshifter, const std::string& cockpit_detection,
                          int x_adjustment = 3) {
  return "[General]\nloop_ms = 50\nkey_listener_delay = 0.01\n"
         "[Overlay positioning]\nx_adjustment = " +
         std::to_string(x_adjustment) +
         "\ny_adjustment = 0\n"
         "[Boost rise and fall speed]\nboost_drop_rate_per_second = 10\n"
         "boost_climb_rate_per_second = 10\n"
         "[Gear shifting]\nhshifter = " +
         hshifter +
         "\nclutch = off\nclutch_key = c\n"
         "shifter_gear1_key = t\nshifter_gear2_key = g\nshifter_gear3_key = y\n"
         "shifter_gear4_key = h\nshifter_gear5_key = u\nshifter_gear6_key = j\n"
         "upshift_delay = 0.01\ndownshift_delay = 0.01\n"
         "icr2_shiftup_key = a\nicr2_shiftdown_key = z\ngear_grinding_volume = 0.5\n"
         "[Cockpit detection]\n" +
         cockpit_detection;
}

// A 640 x 480 capture whose picture (grey, with one green reference pixel
// in its middle) lies in rows 40 to 439, like a 16:10 game in a 4:3 window.
Image letterboxed_capture(Rgb reference = {0, 200, 0}) {
  Image capture(640, 480);
  for (int y = 40; y < 440; ++y) {
    for (int x = 0; x < 640; ++x) capture.set_pixel(x, y, {180, 180, 180});
  }
  capture.set_pixel(320, 240, reference);
  return capture;
}

class ControllerTest : public ::testing::Test {
 protected:
  void SetUp() override { scratch_.copy_from(VELODIAL_CONFIG_DIR); }
  void TearDown() override { handler_.reset(); }

  // A file of the settings directory, for Qt.
  QString in_dir(const char* name) const { return QString::fromStdString((dir_ / name).string()); }

  // Creates the controller with these main settings, and the sections in
  // `more_settings_` after them; the reference pixel at the centre of the
  // frame must be green for the cockpit view.
  void start(const std::string& hshifter = "off", int x_adjustment = 3) {
    // The capture's green pixel (320, 240) sits at frame (640, 480).
    std::ofstream(dir_ / "velodial.ini")
        << main_settings(hshifter, "centre = 640, 480, 0, 200, 0\n", x_adjustment)
        << more_settings_;
    config_.emplace(SettingsFile::load(dir_ / "velodial.ini", "velodial.ini"));
    layout_ = read_ini_to_numbers_and_rollbar(dir_ / "dash_reader.ini");
    CockpitDetection detection = read_cockpit_detection(dir_ / "velodial.ini");
    handler_ = std::make_unique<OverlayHandler>(
        gs_, detection.pixels, *config_, layout_, scripted_.platform, dir_,
        [this] { return now_s_; }, system_sleeper());
    handler_->set_reference_labels(std::move(detection.labels));
    handler_->setup_overlay(*qApp);
  }

  // Creates the controller over the demo game's dashboard, with the main
  // settings `text` (holding the demo's reference pixels) and the handler's
  // clock `clock`.
  void start_on_demo(const std::string& text, Clock clock) {
    std::ofstream(dir_ / "velodial.ini") << text;
    config_.emplace(SettingsFile::load(dir_ / "velodial.ini", "velodial.ini"));
    layout_ = read_ini_to_numbers_and_rollbar(dir_ / "dash_reader.ini");
    handler_ = std::make_unique<OverlayHandler>(gs_, read_cockpit_pixels(dir_ / "velodial.ini"),
                                                *config_, layout_, scripted_.platform, dir_,
                                                std::move(clock), system_sleeper());
    handler_->setup_overlay(*qApp);
  }

  WindowHandle open_game(Image picture = letterboxed_capture()) {
    game_ = windows().add_window({.title = "DOSBox 0.74-3, Program:  INDYCAR",
                                  .outer = {100, 50, 742, 536},
                                  .client = {640, 480},
                                  .exact_title = 31,
                                  .picture = std::move(picture),
                                  .visible = true,
                                  .owner = {"dosbox dosbox", "dosbox"}});
    windows().set_foreground(game_);
    return game_;
  }

  ScriptedWindowSystem& windows() { return *scripted_.windows; }
  ScriptedKeyboard& keyboard() { return *scripted_.keyboard; }
  CockpitOverlay& overlay() { return *handler_->cockpit_overlay(); }
  std::string tick() {
    ::testing::internal::CaptureStdout();
    handler_->update_loop();
    return ::testing::internal::GetCapturedStdout();
  }

  ScratchDir scratch_{"controller"};
  const fs::path dir_ = scratch_.path();
  ScriptedPlatform scripted_;
  // The game state's clock, in seconds; the state is made at 100.
  double now_ = 100;
  GameState gs_{[this] { return now_; }};
  std::optional<SettingsFile> config_;
  DashboardLayout layout_;
  std::unique_ptr<OverlayHandler> handler_;
  WindowHandle game_;
  double now_s_ = 1000.0;  // the handler's clock
  std::string more_settings_;
};

TEST_F(ControllerTest, WaitsThenAnnouncesTheGameOnceWhateverTheFocusDoes) {
  start();
  for (int i = 0; i < 3; ++i) EXPECT_EQ(tick(), "");
  EXPECT_FALSE(overlay().isVisible());
  EXPECT_EQ(windows().captures(), 0);

  open_game();
  EXPECT_EQ(tick(), "ICR2 DOSBox window detected\n");
  EXPECT_TRUE(overlay().isVisible());
  const WindowHandle other = windows().add_window({.title = "Terminal",
                                                   .outer = {0, 0, 10, 10},
                                                   .client = {10, 10},
                                                   .exact_title = std::nullopt,
                                                   .picture = Image(10, 10),
                                                   .visible = true,
                                                   .owner = {"xterm XTerm", "xterm"}});
  for (int i = 0; i < 3; ++i) {
    windows().set_foreground(other);
    EXPECT_EQ(tick(), "");
    EXPECT_FALSE(overlay().isVisible());
    windows().set_foreground(game_);
    EXPECT_EQ(tick(), "");
    EXPECT_TRUE(overlay().isVisible());
  }
}

// A covered window can only be read once it is followed: every window the
// controller captures, the first as much as one the emulator makes anew, is
// followed before.
TEST_F(ControllerTest, FollowsEachGameWindowBeforeCapturingIt) {
  start();
  tick();
  EXPECT_TRUE(windows().followed().empty());
  const WindowHandle first = open_game();
  tick();
  windows().close_window(first);
  tick();
  const WindowHandle second = open_game();
  tick();
  EXPECT_EQ(windows().followed(), (std::vector<WindowHandle>{first, second}));
  EXPECT_EQ(windows().captures(), 2);
  EXPECT_EQ(windows().unfollowed_captures(), 0);
}

TEST_F(ControllerTest, PlacesTheOverlayOverTheGamesPicture) {
  start();
  open_game();
  tick();
  // Box (0, 40, 640, 440), window at (100, 50), title 31, x_adjustment 3.
  EXPECT_EQ(overlay().geometry(), QRect(103, 121, 640, 400));
}

TEST_F(ControllerTest, AnotherWindowInFrontHidesAndCapturesNothing) {
  start();
  open_game();
  tick();
  const int captures = windows().captures();
  windows().set_foreground({});
  tick();
  EXPECT_FALSE(overlay().isVisible());
  EXPECT_EQ(windows().captures(), captures);
}

TEST_F(ControllerTest, OutsideTheCockpitViewHidesButKeepsFollowingTheWindow) {
  start();
  open_game();
  tick();
  windows().window(game_).picture = letterboxed_capture({200, 0, 0});
  windows().window(game_).outer = {300, 200, 942, 686};
  tick();
  EXPECT_FALSE(overlay().isVisible());
  EXPECT_EQ(overlay().geometry(), QRect(303, 271, 640, 400));
}

TEST_F(ControllerTest, AHiddenOverlayIsShownAgainOnceTheManagerLetsGoOrASecondHasPassed) {
  start();
  open_game();
  tick();
  ASSERT_TRUE(overlay().isVisible());
  const auto view = [&](bool cockpit) {
    windows().window(game_).picture =
        letterboxed_capture(cockpit ? Rgb{0, 200, 0} : Rgb{200, 0, 0});
    tick();
  };

  // Hiding waits for nobody, even with the manager holding the window.
  windows().set_manager_holds(true);
  view(false);
  EXPECT_FALSE(overlay().isVisible());
  // Back in the cockpit view while the manager still holds the hidden
  // window: it waits, and shows as soon as the manager lets go.
  now_s_ += 0.5;
  view(true);
  EXPECT_FALSE(overlay().isVisible());
  windows().set_manager_holds(false);
  tick();
  EXPECT_TRUE(overlay().isVisible());

  // A manager that never lets go holds it back for a second at most.
  windows().set_manager_holds(true);
  view(false);
  now_s_ += 0.5;
  view(true);
  EXPECT_FALSE(overlay().isVisible());
  now_s_ += 0.6;
  tick();
  EXPECT_TRUE(overlay().isVisible());
}

TEST_F(ControllerTest, ClosingTheGameEndsTheRunOnceItStaysAway) {
  start("on");
  now_s_ += 60;
  tick();  // before the game: nothing to end, however long it takes
  open_game();
  tick();
  EXPECT_TRUE(handler_->gear_listener_running());
  windows().close_window(game_);
  EXPECT_EQ(tick(), "");
  EXPECT_FALSE(overlay().isVisible());
  EXPECT_FALSE(handler_->gear_listener_running());
  now_s_ += GameWatch::kGameGoneSeconds - 0.05;
  EXPECT_EQ(tick(), "");
  now_s_ += 0.05;
  EXPECT_EQ(tick(), "Script ending\n");
  EXPECT_FALSE(overlay().isVisible());
  // The application quits after this tick; nothing more is said meanwhile.
  now_s_ += 1;
  EXPECT_EQ(tick(), "");
}

// The emulator re-creates its window on a video-mode change, or hides it
// for a moment: the overlay hides meanwhile and the run goes on.
TEST_F(ControllerTest, AGameWindowThatComesBackInTimeKeepsTheRunGoing) {
  start("on");
  open_game();
  tick();
  const struct {
    const char* name;
    double away_s;
  } cases[] = {{"back at the next tick", 0.05}, {"back just in time", 1.95}, {"again", 1.95}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    windows().close_window(game_);
    EXPECT_EQ(tick(), "");
    EXPECT_FALSE(overlay().isVisible());
    EXPECT_FALSE(handler_->gear_listener_running());
    now_s_ += c.away_s;
    EXPECT_EQ(tick(), "");
    // A new window with a new handle.
    open_game();
    EXPECT_EQ(tick(), "") << "the game is announced once per run";
    EXPECT_TRUE(overlay().isVisible());
    EXPECT_TRUE(handler_->gear_listener_running());
    now_s_ += 0.05;
  }
}

TEST_F(ControllerTest, ListenerRunsOnlyInTheCockpitViewWithTheShifterOn) {
  const struct {
    const char* hshifter;
    bool listens;
  } cases[] = {{"on", true}, {"off", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.hshifter);
    start(c.hshifter);
    open_game();
    tick();
    EXPECT_EQ(handler_->gear_listener_running(), c.listens);
    windows().window(game_).picture = letterboxed_capture({200, 0, 0});
    tick();
    EXPECT_FALSE(handler_->gear_listener_running());
    handler_.reset();
    windows().close_window(game_);
  }
}

// The demo game's dashboard showing `state`, as its 640 x 480 window would be
// captured: the bundled layout and the demo's reference pixels read it back.
Image demo_capture(const demo::DemoState& state) {
  Image picture;
  demo::render_picture(state, picture);
  Image client;
  demo::compose_window(picture, 640, 480, client);
  return client;
}

// Every value unlike the overlay's and the state's start values.
demo::DemoState unlike_start_values() {
  demo::DemoState shown;
  shown.rpm = 8450;
  shown.boost = 38;
  shown.temp = 187;
  shown.fuel_hundredths = 2345;
  shown.mph = 172;
  shown.gear = 4;
  shown.front_rollbar = 5;
  shown.rear_rollbar = 2;
  shown.brake = 6;
  shown.knob = 7;
  return shown;
}

TEST_F(ControllerTest, FeedsTheSmoothedStateToTheOverlay) {
  start_on_demo(main_settings("off", demo::cockpit_detection_text()), system_clock());
  demo::DemoState shown = unlike_start_values();
  open_game(demo_capture(shown));

  // Climb and drop rates 10 per second; the boost starts at 30 when the state
  // is made (at 100 s). Half a second later the reading 38 lifts it by 5.
  now_ = 100.5;
  tick();
  ASSERT_TRUE(overlay().isVisible());
  EXPECT_EQ(overlay().shownValues().rpm, 8450);
  EXPECT_DOUBLE_EQ(overlay().shownValues().boost, 35.0);
  EXPECT_EQ(overlay().shownValues().temp, 187);
  EXPECT_DOUBLE_EQ(overlay().shownValues().fuel, 23.45);
  EXPECT_EQ(overlay().shownValues().mph, 172);
  EXPECT_EQ(overlay().shownValues().gear, 4);
  EXPECT_EQ(overlay().shownValues().f_rollbar, 5);
  EXPECT_EQ(overlay().shownValues().r_rollbar, 2);
  EXPECT_EQ(overlay().shownValues().brake, 6);
  EXPECT_EQ(overlay().shownValues().boost_knob, 7);

  // 0.75 s later the game shows 33: the needle falls by 7.5, past the reading.
  shown.boost = 33;
  shown.gear = 5;
  windows().window(game_).picture = demo_capture(shown);
  now_ = 101.25;
  tick();
  EXPECT_DOUBLE_EQ(overlay().shownValues().boost, 27.5);
  EXPECT_EQ(overlay().shownValues().gear, 5);
}

TEST_F(ControllerTest, LockPinsTheBoxAndThePositionUntilUnlocked) {
  start();
  open_game();
  // Before any capture the key does nothing.
  ::testing::internal::CaptureStdout();
  handler_->lock_overlay();
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
  EXPECT_FALSE(handler_->locked_box());

  tick();
  ::testing::internal::CaptureStdout();
  keyboard().fire_hotkey(*parse_key_name("ctrl+l"));
  EXPECT_EQ(::testing::internal::GetCapturedStdout(),
            "Overlay position locked with cropping box at (0, 40, 640, 440)\n");
  EXPECT_EQ(handler_->locked_box(), (CropBox{0, 40, 640, 440}));

  // A dark scene and a moved window: the box and the position stay.
  Image dark(640, 480);
  for (int y = 200; y < 300; ++y) {
    for (int x = 200; x < 400; ++x) dark.set_pixel(x, y, {180, 180, 180});
  }
  dark.set_pixel(320, 240, {0, 200, 0});
  windows().window(game_).picture = dark;
  windows().window(game_).outer = {400, 300, 1042, 786};
  tick();
  EXPECT_TRUE(overlay().isVisible());
  EXPECT_EQ(overlay().geometry(), QRect(103, 121, 640, 400));

  ::testing::internal::CaptureStdout();
  keyboard().fire_hotkey(*parse_key_name("ctrl+l"));
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "Overlay position unlocked\n");
  tick();
  // Unlocked: the automatic crop of the dark scene and the new position.
  EXPECT_EQ(overlay().geometry(), QRect(403 + 200, 331 + 200, 200, 100));
}

TEST_F(ControllerTest, ScreenshotMarksTheDigitSamplePoints) {
  start();
  ::testing::internal::CaptureStdout();
  handler_->take_screenshot();
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
  EXPECT_FALSE(fs::exists(dir_ / "screenshot.png"));

  open_game();
  tick();
  // Locked on a different box: the screenshot still uses the automatic crop.
  keyboard().fire_hotkey(*parse_key_name("ctrl+l"));
  for (int round = 0; round < 2; ++round) {
    ::testing::internal::CaptureStdout();
    keyboard().fire_hotkey(*parse_key_name("ctrl+s"));
    // A grey picture: every digit blank, no bar lit, no knob point lit.
    EXPECT_EQ(::testing::internal::GetCapturedStdout(),
              "Unmarked screenshot saved as screenshot-unmarked.png\n"
              "Screenshot saved as screenshot.png\n"
              "Readings: rpm 0, boost 0, temp 0, fuel 0.00, mph 0, gear 0, f_rollbar -1, "
              "r_rollbar -1, brake -1, boost_knob none\n");
    // The same frame, once as it is and once marked.
    const QImage unmarked(in_dir("screenshot-unmarked.png"));
    ASSERT_EQ(unmarked.size(), QSize(1280, 960));
    EXPECT_EQ(unmarked.convertToFormat(QImage::Format_RGB888).pixel(640, 480), qRgb(0, 200, 0));
    QImage shot(in_dir("screenshot.png"));
    ASSERT_EQ(shot.size(), QSize(1280, 960));
    shot = shot.convertToFormat(QImage::Format_RGB888);
    std::set<std::pair<int, int>> marked;
    for (const auto& probe : layout_.digit_probes) {
      for (const auto& [segment, p] : probe) marked.insert({p.x, p.y});
    }
    for (int y = 0; y < 960; ++y) {
      for (int x = 0; x < 1280; ++x) {
        const QRgb c = shot.pixel(x, y);
        const bool red = qRed(c) == 255 && qGreen(c) == 0 && qBlue(c) == 0;
        ASSERT_EQ(red, marked.count({x, y}) == 1) << x << "," << y;
        if (!red) {
          ASSERT_EQ(c, unmarked.pixel(x, y)) << x << "," << y;
        }
      }
    }
  }
  // Nothing but the picture itself is left in the directory.
  for (const auto& entry : fs::directory_iterator(".")) {
    EXPECT_EQ(entry.path().filename().string().find(".png."), std::string::npos) << entry.path();
  }
}

TEST_F(ControllerTest, HotkeysThatCannotBeWatchedAreNamedAndTheRunGoesOn) {
  keyboard().set_hotkeys_available(false);
  ::testing::internal::CaptureStderr();
  start();
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "The hotkey ctrl+s cannot be watched: the scripted keyboard has no hotkeys\n"
            "The hotkey ctrl+l cannot be watched: the scripted keyboard has no hotkeys\n"
            "The hotkey ctrl+o cannot be watched: the scripted keyboard has no hotkeys\n"
            "The hotkey ctrl+r cannot be watched: the scripted keyboard has no hotkeys\n"
            "The hotkey ctrl+d cannot be watched: the scripted keyboard has no hotkeys\n");
  open_game();
  EXPECT_EQ(tick(), "ICR2 DOSBox window detected\n");
  EXPECT_TRUE(overlay().isVisible());
}

// The keyboard facility keeps the actions it was given: pressed once the
// controller is gone, they find nothing to run.
TEST_F(ControllerTest, HotkeysPressedAfterTheControllerIsGoneDoNothing) {
  start();
  open_game();
  tick();
  handler_.reset();
  ::testing::internal::CaptureStdout();
  for (const char* name : {"ctrl+s", "ctrl+l", "ctrl+o", "ctrl+r"}) {
    EXPECT_EQ(keyboard().fire_hotkey(*parse_key_name(name)), 1) << name;
  }
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
  EXPECT_FALSE(fs::exists(dir_ / "screenshot.png"));
  EXPECT_FALSE(fs::exists(dir_ / "recordings"));
}

TEST_F(ControllerTest, FailedScreenshotSaysSoOnTheErrorStream) {
  start();
  open_game();
  tick();
  // The picture's name is taken by a directory, so it cannot be replaced
  // (tests may run as root, for whom permissions are no obstacle).
  fs::create_directory(dir_ / "screenshot.png");
  ::testing::internal::CaptureStderr();
  ::testing::internal::CaptureStdout();
  keyboard().fire_hotkey(*parse_key_name("ctrl+s"));
  EXPECT_EQ(::testing::internal::GetCapturedStdout().find("Screenshot saved as screenshot.png"),
            std::string::npos);
  EXPECT_NE(::testing::internal::GetCapturedStderr().find("Could not save screenshot.png"),
            std::string::npos);
  EXPECT_TRUE(fs::is_directory(dir_ / "screenshot.png"));
}

TEST_F(ControllerTest, SaysWhyTheCockpitIsNotRecognizedOncePerChange) {
  start();
  open_game();
  EXPECT_EQ(tick(), "ICR2 DOSBox window detected\n");
  const std::string wrong =
      "Cockpit not recognized: centre at (640, 480) is (200, 0, 0), expected (0, 200, 0)\n";
  windows().window(game_).picture = letterboxed_capture({200, 0, 0});
  EXPECT_EQ(tick(), wrong);
  EXPECT_FALSE(overlay().isVisible());
  // The same state, even with another colour seen or the game behind: silent.
  windows().window(game_).picture = letterboxed_capture({190, 0, 0});
  EXPECT_EQ(tick(), "");
  windows().set_foreground({});
  EXPECT_EQ(tick(), "");
  windows().set_foreground(game_);
  EXPECT_EQ(tick(), "");

  windows().window(game_).picture = letterboxed_capture();
  EXPECT_EQ(tick(), "Cockpit recognized\n");
  EXPECT_TRUE(overlay().isVisible());
  EXPECT_EQ(tick(), "");

  windows().window(game_).picture = letterboxed_capture({200, 0, 0});
  EXPECT_EQ(tick(), wrong);
}

TEST_F(ControllerTest, NewReferencePixelsApplyOnTheNextFrameAndAreExplainedAgain) {
  start();
  open_game(letterboxed_capture({200, 0, 0}));
  EXPECT_EQ(tick(),
            "ICR2 DOSBox window detected\n"
            "Cockpit not recognized: centre at (640, 480) is (200, 0, 0), expected (0, 200, 0)\n");
  // Another wrong guess: said again, though the cockpit was not recognized
  // before either.
  handler_->replace_cockpit_detection(
      {{{Point{640, 480}, {0, 0, 200}}}, {{Point{640, 480}, "dot"}}});
  EXPECT_EQ(tick(),
            "Cockpit not recognized: dot at (640, 480) is (200, 0, 0), expected (0, 0, 200)\n");
  handler_->replace_cockpit_detection(
      {{{Point{640, 480}, {200, 0, 0}}}, {{Point{640, 480}, "dot"}}});
  EXPECT_EQ(tick(), "Cockpit recognized\n");
  EXPECT_TRUE(overlay().isVisible());
}

// While ticks fetch only the pixels they read, the screenshot still shows
// the whole picture of now: the action asks for a whole capture and the next
// tick takes one.
TEST_F(ControllerTest, ScreenshotGetsAWholeCaptureWhileTicksFetchParts) {
  windows().serve_parts(true);
  start();
  open_game();
  for (int i = 0; i < 6; ++i) tick();
  const int captures = windows().captures();
  tick();
  EXPECT_GT(windows().part_captures(), 0);
  EXPECT_EQ(windows().captures(), captures) << "a steady tick captures only parts";
  EXPECT_TRUE(overlay().isVisible());

  // A change no sample point sees.
  Image changed = letterboxed_capture();
  changed.set_pixel(100, 100, {250, 0, 0});
  windows().window(game_).picture = changed;
  tick();
  EXPECT_EQ(windows().captures(), captures);

  std::atomic<bool> done{false};
  ::testing::internal::CaptureStdout();
  std::thread facility([&] {
    keyboard().fire_hotkey(*parse_key_name("ctrl+s"));
    done = true;
  });
  while (!done) {
    handler_->update_loop();
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  facility.join();
  ::testing::internal::GetCapturedStdout();
  EXPECT_GT(windows().captures(), captures);
  const QImage unmarked =
      QImage(in_dir("screenshot-unmarked.png")).convertToFormat(QImage::Format_RGB888);
  // Capture (100, 100) is frame (200, 144).
  EXPECT_EQ(unmarked.pixel(200, 144), qRgb(250, 0, 0));
  EXPECT_FALSE(handler_->wants_whole_capture());
}

TEST_F(ControllerTest, ANewLayoutMarksTheScreenshotAtItsPoints) {
  start();
  open_game();
  tick();
  DashboardLayout moved = layout_;
  moved.digit_probes[0]["a"] = Point{7, 9};
  handler_->replace_layout(moved);
  ::testing::internal::CaptureStdout();
  handler_->take_screenshot();
  ::testing::internal::GetCapturedStdout();
  const QImage shot = QImage(in_dir("screenshot.png")).convertToFormat(QImage::Format_RGB888);
  EXPECT_EQ(shot.pixel(7, 9), qRgb(255, 0, 0));
  const Point old = layout_.digit_probes[0]["a"];
  EXPECT_NE(shot.pixel(old.x, old.y), qRgb(255, 0, 0));
}

std::string file_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

std::string with_replaced(std::string text, const std::string& from, const std::string& to) {
  const auto at = text.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

TEST_F(ControllerTest, OverlayEditsReplaceTheWindowOnlyWhenTheyRead) {
  start();
  open_game();
  tick();
  SettingsReloader reloader(*handler_, *config_, read_cockpit_detection(dir_ / "velodial.ini"),
                            dir_);
  const CockpitOverlay* const first = &overlay();
  const std::string good = file_text(dir_ / "overlay.ini");
  const auto check = [&] {
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    reloader.check_now();
    const std::string err = ::testing::internal::GetCapturedStderr();
    return std::pair(::testing::internal::GetCapturedStdout(), err);
  };

  // Nothing changed: nothing happens.
  EXPECT_EQ(check(), std::pair(std::string(), std::string()));

  // Broken: the error as the start-up gives it; the window in use stays.
  std::ofstream(dir_ / "overlay.ini", std::ios::trunc)
      << with_replaced(good, "high_rpm = 9000", "high_rpm = lots");
  auto [out, err] = check();
  EXPECT_EQ(out.find("Reloaded overlay.ini"), std::string::npos) << out;
  EXPECT_NE(err.find("overlay.ini"), std::string::npos) << err;
  EXPECT_NE(err.find("high_rpm"), std::string::npos) << err;
  EXPECT_EQ(&overlay(), first);
  EXPECT_TRUE(overlay().isVisible());

  // Good: a new window in the old one's place, showing what it showed.
  std::ofstream(dir_ / "overlay.ini", std::ios::trunc)
      << with_replaced(good, "high_rpm = 9000", "high_rpm = 8000");
  std::tie(out, err) = check();
  EXPECT_NE(out.find("Reloaded overlay.ini\n"), std::string::npos) << out;
  EXPECT_EQ(err, "");
  EXPECT_NE(&overlay(), first);
  EXPECT_EQ(overlay().skin().rpm_threshold, 8000);
  EXPECT_TRUE(overlay().isVisible());
  EXPECT_EQ(overlay().geometry(), QRect(103, 121, 640, 400));
  EXPECT_EQ(overlay().shownValues().gear, gs_.gear.load());

  // Only a picture it names changed.
  const CockpitOverlay* const second = &overlay();
  QImage cockpit(64, 48, QImage::Format_ARGB32);
  cockpit.fill(Qt::blue);
  ASSERT_TRUE(cockpit.save(in_dir("assets/cockpit.png")));
  std::tie(out, err) = check();
  EXPECT_NE(out.find("Reloaded overlay.ini\n"), std::string::npos) << out;
  EXPECT_NE(&overlay(), second);
  EXPECT_EQ(overlay().skin().image.size(), QSize(64, 48));
}

TEST_F(ControllerTest, MainSettingsOutsideTheReferencePixelsNeedARestart) {
  start();
  open_game();
  tick();
  SettingsReloader reloader(*handler_, *config_, read_cockpit_detection(dir_ / "velodial.ini"),
                            dir_);
  const std::string good = file_text(dir_ / "velodial.ini");
  const auto check = [&] {
    ::testing::internal::CaptureStdout();
    reloader.check_now();
    return ::testing::internal::GetCapturedStdout();
  };
  const std::string restart =
      "velodial.ini: changes outside [Cockpit detection] take effect when Velodial is restarted\n";
  std::ofstream(dir_ / "velodial.ini", std::ios::trunc)
      << with_replaced(good, "loop_ms = 50", "loop_ms = 40");
  EXPECT_EQ(check(), restart);
  // Said once for that change, not again for a remark.
  std::ofstream(dir_ / "velodial.ini", std::ios::app) << "# a remark\n";
  EXPECT_EQ(check(), "");
  // The reference pixels alone apply at once.
  std::ofstream(dir_ / "velodial.ini", std::ios::trunc)
      << with_replaced(with_replaced(good, "loop_ms = 50", "loop_ms = 40"),
                       "centre = 640, 480, 0, 200, 0", "centre = 640, 480, 200, 0, 0");
  EXPECT_EQ(check(), "Reloaded the Cockpit detection section of velodial.ini\n");
  EXPECT_EQ(tick(),
            "Cockpit not recognized: centre at (640, 480) is (0, 200, 0), expected (200, 0, 0)\n");
  // A broken file: the start-up's error, and the reference pixels in use stay.
  ::testing::internal::CaptureStderr();
  std::ofstream(dir_ / "velodial.ini", std::ios::trunc) << good << "centre = 1, 2, 3\n";
  EXPECT_EQ(check(), "");
  EXPECT_NE(::testing::internal::GetCapturedStderr().find("centre"), std::string::npos);
  EXPECT_EQ(tick(), "");
}

// ---------------------------------------------------------------------------
// The hotkey that hides the overlay, and hotkeys of the driver's choosing

TEST_F(ControllerTest, HiddenByItsHotkeyTheOverlayStaysHiddenWhileTheRestGoesOn) {
  start("on");
  open_game();
  tick();
  ASSERT_TRUE(overlay().isVisible());

  ::testing::internal::CaptureStdout();
  EXPECT_EQ(keyboard().fire_hotkey({Key::ctrl, Key::o}), 1);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "Overlay hidden; ctrl+o shows it again\n");
  EXPECT_TRUE(handler_->overlay_toggled_off());
  now_ = 101;
  EXPECT_EQ(tick(), "");
  EXPECT_FALSE(overlay().isVisible());
  // The dashboard is still read and the shifter still listens.
  EXPECT_EQ(gs_.last_update_time, 101);
  EXPECT_TRUE(handler_->gear_listener_running());

  // Out of the cockpit view and back, behind another window and back: still
  // hidden, and still placed over the game.
  windows().window(game_).picture = letterboxed_capture({200, 0, 0});
  tick();
  EXPECT_FALSE(overlay().isVisible());
  windows().window(game_).picture = letterboxed_capture();
  windows().window(game_).outer = {300, 50, 942, 536};
  tick();
  EXPECT_FALSE(overlay().isVisible());
  EXPECT_EQ(overlay().geometry(), QRect(303, 121, 640, 400));
  windows().set_foreground({});
  tick();
  windows().set_foreground(game_);
  now_ = 102;
  tick();
  EXPECT_FALSE(overlay().isVisible());
  EXPECT_EQ(gs_.last_update_time, 102);

  // The second press: shown again on the next cycle.
  ::testing::internal::CaptureStdout();
  keyboard().fire_hotkey({Key::ctrl, Key::o});
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "Overlay shown again\n");
  tick();
  EXPECT_TRUE(overlay().isVisible());
}

TEST_F(ControllerTest, HotkeysFromTheSettingsReplaceTheDefaults) {
  more_settings_ =
      "[Hotkeys]\nscreenshot_key = F9\nlock_key = ctrl + k\ntoggle_overlay_key = shift+f10\n"
      "record_key = alt+f11\n";
  ::testing::internal::CaptureStdout();
  start();
  const std::string said = ::testing::internal::GetCapturedStdout();
  EXPECT_NE(
      said.find(
          "Hotkeys: F9 screenshot, ctrl + k lock the overlay's position, shift+f10 "
          "hide and show the overlay, alt+f11 start and stop a recording, ctrl+d calibrate\n"),
      std::string::npos)
      << said;
  EXPECT_EQ(keyboard().hotkeys(), (std::vector<KeyCombo>{{Key::f9},
                                                         {Key::ctrl, Key::k},
                                                         {Key::shift, Key::f10},
                                                         {Key::alt, Key::f11},
                                                         {Key::ctrl, Key::d}}));
  open_game();
  tick();

  ::testing::internal::CaptureStdout();
  EXPECT_EQ(keyboard().fire_hotkey({Key::ctrl, Key::s}), 0);
  EXPECT_EQ(keyboard().fire_hotkey({Key::ctrl, Key::l}), 0);
  EXPECT_EQ(keyboard().fire_hotkey({Key::ctrl, Key::o}), 0);
  keyboard().fire_hotkey({Key::ctrl, Key::k});
  keyboard().fire_hotkey({Key::shift, Key::f10});
  EXPECT_EQ(::testing::internal::GetCapturedStdout(),
            "Overlay position locked with cropping box at (0, 40, 640, 440)\n"
            "Overlay hidden; shift+f10 shows it again\n");
  ::testing::internal::CaptureStdout();
  keyboard().fire_hotkey({Key::f9});
  EXPECT_NE(::testing::internal::GetCapturedStdout().find("Screenshot saved as screenshot.png\n"),
            std::string::npos);
  EXPECT_TRUE(fs::exists(dir_ / "screenshot.png"));
}

// The record hotkey: the whole capture of each tick that brings something
// new, as it came, with the box, the verdict and the readings the frame
// cycle made of it.
TEST_F(ControllerTest, TheRecordHotkeyKeepsEachNewCaptureWithWhatTheCycleMadeOfIt) {
  start();
  open_game();
  tick();
  ::testing::internal::CaptureStdout();
  keyboard().fire_hotkey({Key::ctrl, Key::r});
  const std::string said = ::testing::internal::GetCapturedStdout();
  const std::string prefix = "Recording to ";
  ASSERT_EQ(said.rfind(prefix + "recordings/", 0), 0u) << said;
  ASSERT_EQ(said.substr(said.size() - 2), "/\n");
  const fs::path folder = dir_ / said.substr(prefix.size(), said.size() - prefix.size() - 2);
  EXPECT_TRUE(handler_->wants_whole_capture());

  const Image in_view = letterboxed_capture();
  const Image out_of_view = letterboxed_capture({200, 0, 0});
  const CropBox box{0, 40, 640, 440};
  const auto step = [&] {
    now_s_ += 0.05;
    tick();
  };
  step();  // kept
  step();  // the same: nothing
  windows().window(game_).picture = out_of_view;
  step();  // kept
  keyboard().fire_hotkey({Key::ctrl, Key::l});
  step();  // the same picture, cut with the pinned box: kept
  windows().set_foreground({});
  step();  // nothing captured
  ::testing::internal::CaptureStdout();
  keyboard().fire_hotkey({Key::ctrl, Key::r});
  const std::string stopped = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(stopped.rfind("Recording stopped: 3 pictures, ", 0), 0u) << stopped;
  EXPECT_FALSE(handler_->wants_whole_capture());

  std::ifstream index(folder / "index.txt");
  std::vector<std::string> lines;
  for (std::string line; std::getline(index, line);) lines.push_back(line);
  const std::string readings =
      readings_text(read_dashboard(NormalizedFrame(in_view, box), layout_));
  const std::vector<std::string> expected = {
      "# picture\tms since the start\tcrop box\tcockpit view\treadings",
      "000001.png\t50\t(0, 40, 640, 440)\tin cockpit view\t" + readings,
      "000002.png\t150\t(0, 40, 640, 440)\tnot in cockpit view\t-",
      "000003.png\t200\t(0, 40, 640, 440) locked\tnot in cockpit view\t-",
  };
  EXPECT_EQ(lines, expected);
  // The whole client area, black bars and all, not the cut-out.
  const Image* pictures[] = {&in_view, &out_of_view, &out_of_view};
  for (int i = 0; i < 3; ++i) {
    const QImage read(in_dir(
        ("recordings/" + folder.filename().string() + "/00000" + std::to_string(i + 1) + ".png")
            .c_str()));
    EXPECT_EQ(from_qimage(read), *pictures[i]) << i;
  }
}

// ---------------------------------------------------------------------------
// Telemetry from the frame cycle, received on real UDP sockets

TEST_F(ControllerTest, TelemetryCarriesEachCyclesReadingsAndOutGaugeOnlyInTheCockpitView) {
  test::UdpReceiver outgauge;
  test::UdpReceiver json;
  const std::string settings = with_replaced(main_settings("off", demo::cockpit_detection_text()),
                                             "clutch = off", "clutch = on") +
                               "[Telemetry]\noutgauge = " + outgauge.address() +
                               "\njson = " + json.address() +
                               "\noutgauge_id = 9\nfuel_capacity = 50\n";
  ::testing::internal::CaptureStdout();
  start_on_demo(settings, [this] { return now_s_; });
  const std::string said = ::testing::internal::GetCapturedStdout();
  EXPECT_NE(said.find("Sending OutGauge telemetry to " + outgauge.address() + "\n" +
                      "Sending JSON telemetry to " + json.address() + "\n"),
            std::string::npos)
      << said;

  demo::DemoState shown = unlike_start_values();
  shown.rpm = 9001;  // one above the skin's rev light
  shown.temp = 194;
  open_game(demo_capture(shown));

  // The state begins at 100 s with the boost at 30; at 100.5 s the reading
  // 38 lifts it by 5 (10 per second). The handler's clock began at 1000 s.
  now_ = 100.5;
  now_s_ = 1000.25;
  tick();
  const auto packet = outgauge.receive(kArrival);
  ASSERT_TRUE(packet.has_value());
  const auto f = test::read_outgauge(*packet);
  ASSERT_TRUE(f.has_value());
  EXPECT_EQ(f->time, 250u);
  EXPECT_EQ(f->car, "ICR2");
  EXPECT_EQ(f->flags, 8192);
  EXPECT_EQ(f->gear, 5);
  EXPECT_FLOAT_EQ(f->speed, static_cast<float>(172 * 0.44704));
  EXPECT_FLOAT_EQ(f->rpm, 9001.0f);
  EXPECT_FLOAT_EQ(f->turbo, static_cast<float>(35 * 0.0338639));
  EXPECT_FLOAT_EQ(f->eng_temp, 90.0f);
  EXPECT_FLOAT_EQ(f->fuel, static_cast<float>(23.45 / 50));
  EXPECT_EQ(f->dash_lights, 1u);
  EXPECT_EQ(f->show_lights, 1u);
  EXPECT_EQ(f->clutch, 0.0f);
  EXPECT_EQ(f->display1, "ICR2");
  EXPECT_EQ(f->display2, "4");
  EXPECT_EQ(f->id, 9);
  EXPECT_EQ(json.receive_text(kArrival),
            "{\"time_ms\":250,\"cockpit\":true,\"rpm\":9001,\"boost\":38,\"temp\":194,"
            "\"fuel\":23.45,\"mph\":172,\"gear\":4,\"f_rollbar\":5,\"r_rollbar\":2,"
            "\"brake\":6,\"boost_knob\":7,\"cur_boost\":35.0}");

  // At the rev light's own speed the overlay shows no light, and neither
  // does OutGauge; the clutch key held, with the clutch on, is a pressed
  // clutch.
  shown.rpm = 9000;
  windows().window(game_).picture = demo_capture(shown);
  keyboard().hold(Key::c);
  tick();
  auto next = test::read_outgauge(*outgauge.receive(kArrival));
  EXPECT_EQ(next->show_lights, 0u);
  EXPECT_EQ(next->clutch, 1.0f);
  keyboard().release(Key::c);
  json.drain();

  // Hidden by the driver, the overlay still publishes.
  keyboard().fire_hotkey({Key::ctrl, Key::o});
  tick();
  EXPECT_FALSE(overlay().isVisible());
  next = test::read_outgauge(*outgauge.receive(kArrival));
  EXPECT_EQ(next->clutch, 0.0f);
  json.drain();

  // The chase view, and the game behind another window: the JSON object
  // says so on every cycle, and OutGauge sends nothing.
  shown.view = demo::View::chase;
  windows().window(game_).picture = demo_capture(shown);
  now_s_ = 1001.0;
  tick();
  EXPECT_EQ(json.receive_text(kArrival), "{\"time_ms\":1000,\"cockpit\":false}");
  windows().set_foreground({});
  now_s_ = 1001.05;
  tick();
  EXPECT_EQ(json.receive_text(kArrival), "{\"time_ms\":1050,\"cockpit\":false}");
  EXPECT_FALSE(outgauge.receive(std::chrono::milliseconds(200)).has_value());
}

TEST_F(ControllerTest, TelemetryAndHotkeyProblemsEndTheStartUpNamingTheKey) {
  const struct {
    const char* sections;
    const char* error;
  } cases[] = {
      {"[Telemetry]\noutgauge = 127.0.0.1:99999\n",
       "key \"outgauge\" in section [Telemetry]: \"127.0.0.1:99999\": the port \"99999\" is not "
       "a number 1 to 65535"},
      {"[Hotkeys]\nlock_key = ctrl+",
       "key \"lock_key\" in section [Hotkeys]: unknown key name \"ctrl+\""},
      {"[Hotkeys]\ntoggle_overlay_key = left ctrl + s\n",
       "key \"toggle_overlay_key\" in section [Hotkeys]: \"left ctrl + s\" clashes with "
       "screenshot_key \"ctrl+s\": one press would do both"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sections);
    more_settings_ = c.sections;
    try {
      start();
      ADD_FAILURE() << "no error";
    } catch (const SettingsError& e) {
      EXPECT_NE(std::string(e.what()).find(c.error), std::string::npos) << e.what();
    }
    handler_.reset();
  }
}

// What [Hotkeys] may name: every hotkey a known key, none that one press
// would fire together with another hotkey, a shifter key or a game key.
TEST(HotkeySettings, DefaultsNamesAndClashes) {
  const struct {
    const char* name;
    std::vector<std::pair<std::string, std::string>> replaced;  // in the main settings
    std::string hotkeys;                                        // the [Hotkeys] entries
    std::string error;  // the end of the message, or "" with the keys below
    std::vector<KeyCombo> keys = {};
  } cases[] = {
      {"no section: the defaults",
       {},
       "",
       "",
       {{Key::ctrl, Key::s}, {Key::ctrl, Key::l}, {Key::ctrl, Key::o}, {Key::ctrl, Key::r}}},
      {"keys of one's own, and one default",
       {},
       "[Hotkeys]\nscreenshot_key = F12\nlock_key = keypad 5\n",
       "",
       {{Key::f12}, {Key::keypad5}, {Key::ctrl, Key::o}, {Key::ctrl, Key::r}}},
      {"an unknown name",
       {},
       "[Hotkeys]\nlock_key = ctrl+lock\n",
       "key \"lock_key\" in section [Hotkeys]: unknown key name \"ctrl+lock\""},
      {"two hotkeys alike",
       {},
       "[Hotkeys]\nlock_key = CTRL+S\n",
       "key \"lock_key\" in section [Hotkeys]: \"CTRL+S\" clashes with screenshot_key "
       "\"ctrl+s\": one press would do both"},
      {"one hotkey inside another",
       {},
       "[Hotkeys]\ntoggle_overlay_key = s\n",
       "key \"toggle_overlay_key\" in section [Hotkeys]: \"s\" clashes with screenshot_key "
       "\"ctrl+s\": one press would do both"},
      {"either ctrl is ctrl",
       {},
       "[Hotkeys]\nscreenshot_key = right ctrl + l\n",
       "key \"lock_key\" in section [Hotkeys]: the default \"ctrl+l\" clashes with "
       "screenshot_key \"right ctrl + l\": one press would do both"},
      {"a default on a shifter key",
       {{"hshifter = off", "hshifter = on"}, {"shifter_gear1_key = t", "shifter_gear1_key = o"}},
       "",
       "key \"toggle_overlay_key\" in section [Hotkeys]: the default \"ctrl+o\" clashes with "
       "shifter_gear1_key \"o\" in [Gear shifting]: one press would do both"},
      {"the record key's default on a shifter key",
       {{"hshifter = off", "hshifter = on"}, {"shifter_gear6_key = j", "shifter_gear6_key = r"}},
       "",
       "key \"record_key\" in section [Hotkeys]: the default \"ctrl+r\" clashes with "
       "shifter_gear6_key \"r\" in [Gear shifting]: one press would do both"},
      {"a record key of one's own inside another hotkey",
       {},
       "[Hotkeys]\nscreenshot_key = f9\nrecord_key = f9 + shift\n",
       "key \"record_key\" in section [Hotkeys]: \"f9 + shift\" clashes with screenshot_key "
       "\"f9\": one press would do both"},
      {"shifter keys are free with the shifter off",
       {{"shifter_gear1_key = t", "shifter_gear1_key = o"}},
       "",
       "",
       {{Key::ctrl, Key::s}, {Key::ctrl, Key::l}, {Key::ctrl, Key::o}, {Key::ctrl, Key::r}}},
      {"the game's shift key inside a hotkey",
       {},
       "[Hotkeys]\ntoggle_overlay_key = ctrl+a\n",
       "key \"toggle_overlay_key\" in section [Hotkeys]: \"ctrl+a\" clashes with "
       "icr2_shiftup_key \"a\" in [Gear shifting]: one press would do both"},
      {"the clutch, with the clutch on",
       {{"hshifter = off", "hshifter = on"}, {"clutch = off", "clutch = on"}},
       "[Hotkeys]\nlock_key = alt+c\n",
       "key \"lock_key\" in section [Hotkeys]: \"alt+c\" clashes with clutch_key \"c\" in "
       "[Gear shifting]: one press would do both"},
      {"the clutch key is free with the clutch off",
       {{"hshifter = off", "hshifter = on"}},
       "[Hotkeys]\nlock_key = alt+c\n",
       "",
       {{Key::ctrl, Key::s}, {Key::alt, Key::c}, {Key::ctrl, Key::o}, {Key::ctrl, Key::r}}},
      // Holding ctrl for a moment changes no gear.
      {"ctrl as the clutch under ctrl chords",
       {{"hshifter = off", "hshifter = on"},
        {"clutch = off", "clutch = on"},
        {"clutch_key = c", "clutch_key = left ctrl"}},
       "",
       "",
       {{Key::ctrl, Key::s}, {Key::ctrl, Key::l}, {Key::ctrl, Key::o}, {Key::ctrl, Key::r}}},
      {"but no hotkey that pressing the clutch fires",
       {{"hshifter = off", "hshifter = on"},
        {"clutch = off", "clutch = on"},
        {"clutch_key = c", "clutch_key = left ctrl"}},
       "[Hotkeys]\nscreenshot_key = f9\nlock_key = f10\ntoggle_overlay_key = ctrl\n",
       "key \"toggle_overlay_key\" in section [Hotkeys]: \"ctrl\" clashes with clutch_key "
       "\"left ctrl\" in [Gear shifting]: one press would do both"},
      {"a hotkey of modifiers alone inside another",
       {},
       "[Hotkeys]\ntoggle_overlay_key = ctrl\n",
       "key \"toggle_overlay_key\" in section [Hotkeys]: \"ctrl\" clashes with screenshot_key "
       "\"ctrl+s\": one press would do both"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string text = main_settings("off", "");
    for (const auto& [from, to] : c.replaced) text = with_replaced(text, from, to);
    const SettingsFile config = SettingsFile::parse(text + c.hotkeys, "velodial.ini");
    const ShifterSettings shifter = read_shifter_settings(config);
    try {
      const HotkeySettings hotkeys = read_hotkey_settings(config, shifter);
      EXPECT_EQ(c.error, "") << "no error";
      EXPECT_EQ((std::vector<KeyCombo>{hotkeys.screenshot.keys, hotkeys.lock.keys,
                                       hotkeys.toggle_overlay.keys, hotkeys.record.keys}),
                c.keys);
    } catch (const SettingsError& e) {
      const std::string what = e.what();
      EXPECT_TRUE(!c.error.empty() && what.size() >= c.error.size() &&
                  what.compare(what.size() - c.error.size(), c.error.size(), c.error) == 0)
          << what;
    }
  }
}

}  // namespace
}  // namespace velodial::test
