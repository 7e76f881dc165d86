// The demo's real window on a real X server (run through with-x.sh, with and
// without a window manager): Velodial's window discovery finds it by its
// title, the capture of its client area reads back the state it was started
// with, and the game's shift keys sent through Velodial's keyboard change its
// gear.

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "child_process.h"
#include "core/cockpit_pixels.h"
#include "core/dashboard_reader.h"
#include "core/image_processing.h"
#include "demo_states.h"
#include "platform/platform.h"
#include "platform/window_capture.h"
#include "scratch_dir.h"
#include "tools/demo/demo_frame.h"
#include "tools/demo/demo_options.h"

namespace velodial::demo {
namespace {

const std::filesystem::path kConfigDir = VELODIAL_CONFIG_DIR;
const char* const kDemoProgram = VELODIAL_DEMO_PROGRAM;
constexpr auto kDeadline = std::chrono::seconds(20);

using SteadyClock = std::chrono::steady_clock;

class DemoWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NO_THROW(platform_ = open_platform());
    layout_ = read_ini_to_numbers_and_rollbar(kConfigDir / "dash_reader.ini");
    reference_ = read_cockpit_pixels(kConfigDir / "velodial.ini");
  }

  // Starts the demo and waits until it says its window is on screen.
  // Qt's runtime files go to a private directory, so that the demo has
  // nothing to warn about on its error stream.
  std::unique_ptr<test::ChildProcess> start(const std::vector<std::string>& args) {
    auto demo = std::make_unique<test::ChildProcess>(
        "demo", kDemoProgram, args, std::filesystem::path(),
        std::map<std::string, std::optional<std::string>>{
            {"XDG_RUNTIME_DIR", runtime_dir_.path().string()}});
    EXPECT_EQ(demo->next_line(kDeadline), std::optional<std::string>("demo window shown"));
    return demo;
  }

  // Finds the window the way Velodial does, waiting for the window system.
  std::optional<WindowHandle> find_window() {
    const auto deadline = SteadyClock::now() + kDeadline;
    while (SteadyClock::now() < deadline) {
      if (auto w = find_dosbox_window(*platform_.windows)) return w;
      usleep(20000);
    }
    return std::nullopt;
  }

  // Captures until the client area shows exactly `expected` (the first paint
  // may still be on its way) or the deadline passes; returns the last capture
  // either way.
  Image capture_showing(WindowHandle window, const Image& expected) {
    Image capture;
    const auto deadline = SteadyClock::now() + kDeadline;
    while (SteadyClock::now() < deadline) {
      if (capture_window(*platform_.windows, window, capture) && capture == expected) break;
      usleep(20000);
    }
    return capture;
  }

  // What the window must show for a frozen state: the picture composed
  // exactly as the demo composes it.
  static Image expected_client(const DemoState& state, int width, int height) {
    Image picture;
    render_picture(state, picture);
    Image client;
    compose_window(picture, width, height, client);
    return client;
  }

  static int differing_pixels(const Image& a, const Image& b) {
    if (a.width() != b.width() || a.height() != b.height()) return -1;
    int count = 0;
    for (int y = 0; y < a.height(); ++y) {
      for (int x = 0; x < a.width(); ++x) count += a.pixel(x, y) == b.pixel(x, y) ? 0 : 1;
    }
    return count;
  }

  void expect_reads(const NormalizedFrame& frame, const DemoState& s) {
    expect_reads_back(read_dashboard(frame, layout_), s);
  }

  // Waits until the window is in front, as the game must be to receive keys.
  bool wait_in_front(WindowHandle window) {
    const auto deadline = SteadyClock::now() + kDeadline;
    while (!platform_.windows->is_foreground(window) && SteadyClock::now() < deadline) {
      usleep(20000);
    }
    return platform_.windows->is_foreground(window);
  }

  test::ScratchDir runtime_dir_{"demo"};
  Platform platform_;
  DashboardLayout layout_;
  CockpitPixels reference_;
};

TEST_F(DemoWindowTest, FoundByTitleAndReadBackAtSeveralSizes) {
  struct Case {
    int width;
    int height;
    DemoState state;
  };
  const std::vector<Case> cases = {
      {640, 400, cockpit_state(8250, 42, 195, 1234, 187, 4, 2, 7, -1, 3)},
      {800, 600, cockpit_state(850, 7, 95, 5, 9, 0, -1, 0, 7, 9)},
      {1280, 800, cockpit_state(9999, 99, 999, 9999, 999, 6, 7, 7, 7, 1)},
      {1024, 768, cockpit_state(1000, 10, 100, 1000, 100, 1, 3, 4, 5, 5)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
    const auto demo = start(frozen_demo_arguments(c.state, c.width, c.height));
    const std::optional<WindowHandle> window = find_window();
    ASSERT_TRUE(window.has_value()) << "the demo window was not found by its title";
    EXPECT_EQ(platform_.windows->client_size(*window), (ClientSize{c.width, c.height}));
    const Image expected = expected_client(c.state, c.width, c.height);
    const Image capture = capture_showing(*window, expected);
    ASSERT_EQ(differing_pixels(capture, expected), 0) << "the window does not show the picture";
    const auto [frame, box] = crop_black_borders_with_coords(capture);
    const PixelRect r = picture_rect(c.width, c.height);
    EXPECT_EQ(box, (CropBox{r.x, r.y, r.x + r.width, r.y + r.height}));
    EXPECT_TRUE(is_in_cockpit_view(frame, reference_));
    expect_reads(frame, c.state);
    EXPECT_EQ(demo->error_text(), "");
  }
}

TEST_F(DemoWindowTest, ChaseViewIsNotTheCockpit) {
  DemoState state;
  state.view = View::chase;
  const auto demo = start(frozen_demo_arguments(state, 640, 400));
  const std::optional<WindowHandle> window = find_window();
  ASSERT_TRUE(window.has_value());
  const Image expected = expected_client(state, 640, 400);
  const Image capture = capture_showing(*window, expected);
  ASSERT_EQ(differing_pixels(capture, expected), 0) << "the window does not show the picture";
  const auto [frame, box] = crop_black_borders_with_coords(capture);
  EXPECT_EQ(box, (CropBox{0, 0, 640, 400}));
  EXPECT_FALSE(is_in_cockpit_view(frame, reference_));
}

// The keys Velodial's shifter sends (the defaults in the bundled velodial.ini)
// reach the window as the game's shift keys: the demo reports each one and
// its new gear, and the dashboard shows it.
TEST_F(DemoWindowTest, ShiftKeysChangeTheGearOnTheDashboard) {
  const DemoState state = cockpit_state(6000, 30, 190, 2000, 120, 3, 3, 3, 3, 5);
  const auto demo = start(frozen_demo_arguments(state, 640, 400));
  const std::optional<WindowHandle> window = find_window();
  ASSERT_TRUE(window.has_value());
  ASSERT_TRUE(wait_in_front(*window));

  const SettingsFile settings = SettingsFile::load(kConfigDir / "velodial.ini", "velodial.ini");
  const std::optional<KeyCombo> up =
      parse_key_name(settings.get("Gear shifting", "icr2_shiftup_key"));
  const std::optional<KeyCombo> down =
      parse_key_name(settings.get("Gear shifting", "icr2_shiftdown_key"));
  ASSERT_TRUE(up && down);

  struct Step {
    const KeyCombo& key;
    std::string announced;
    int gear;
  };
  const std::vector<Step> steps = {
      {*up, "shift up", 4},
      {*up, "shift up", 5},
      {*down, "shift down", 4},
      {*down, "shift down", 3},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.announced + " to gear " + std::to_string(step.gear));
    platform_.keyboard->send(step.key);
    EXPECT_EQ(demo->next_line(kDeadline), std::optional<std::string>(step.announced));
    EXPECT_EQ(demo->next_line(kDeadline),
              std::optional<std::string>("gear " + std::to_string(step.gear)));
    DemoState shown = state;
    shown.gear = step.gear;
    const Image capture = capture_showing(*window, expected_client(shown, 640, 400));
    const auto [frame, box] = crop_black_borders_with_coords(capture);
    EXPECT_TRUE(is_in_cockpit_view(frame, reference_));
    expect_reads(frame, shown);
  }
}

// The view key and the setting keys, typed into the window.
TEST_F(DemoWindowTest, ViewAndSettingKeysChangeThePicture) {
  const DemoState state = cockpit_state(4000, 20, 180, 3000, 90, 2, 3, 3, 3, 5);
  const auto demo = start(frozen_demo_arguments(state, 640, 400));
  const std::optional<WindowHandle> window = find_window();
  ASSERT_TRUE(window.has_value());
  ASSERT_TRUE(wait_in_front(*window));

  platform_.keyboard->send(KeyCombo{Key::v});
  EXPECT_EQ(demo->next_line(kDeadline), std::optional<std::string>("view chase"));
  DemoState chase = state;
  chase.view = View::chase;
  {
    const Image capture = capture_showing(*window, expected_client(chase, 640, 400));
    EXPECT_EQ(differing_pixels(capture, expected_client(chase, 640, 400)), 0);
    const auto [frame, box] = crop_black_borders_with_coords(capture);
    EXPECT_FALSE(is_in_cockpit_view(frame, reference_));
  }

  const std::vector<std::pair<Key, std::string>> keys = {{Key::v, "view cockpit"},
                                                         {Key::digit2, "front rollbar 4"},
                                                         {Key::digit3, "rear rollbar 2"},
                                                         {Key::digit6, "brake bias 4"},
                                                         {Key::digit8, "boost knob 6"}};
  for (const auto& [key, line] : keys) {
    platform_.keyboard->send(KeyCombo{key});
    EXPECT_EQ(demo->next_line(kDeadline), std::optional<std::string>(line));
  }
  DemoState changed = state;
  changed.front_rollbar = 4;
  changed.rear_rollbar = 2;
  changed.brake = 4;
  changed.knob = 6;
  const Image expected = expected_client(changed, 640, 400);
  const Image capture = capture_showing(*window, expected);
  EXPECT_EQ(differing_pixels(capture, expected), 0);
  const auto [frame, box] = crop_black_borders_with_coords(capture);
  EXPECT_TRUE(is_in_cockpit_view(frame, reference_));
  expect_reads(frame, changed);
}

// The game window closing is how a run of Velodial ends; Escape closes the
// stand-in and the program ends normally.
TEST_F(DemoWindowTest, EscapeClosesTheWindowAndEndsTheProgram) {
  const auto demo = start(frozen_demo_arguments(DemoState{}, 640, 400));
  const std::optional<WindowHandle> window = find_window();
  ASSERT_TRUE(window.has_value());
  wait_in_front(*window);
  platform_.keyboard->send(KeyCombo{Key::esc});
  EXPECT_EQ(demo->wait_exit(kDeadline), std::optional<int>(0));
  EXPECT_FALSE(platform_.windows->exists(*window));
  EXPECT_EQ(demo->error_text(), "");
}

}  // namespace
}  // namespace velodial::demo
