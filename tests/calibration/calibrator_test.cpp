// The calibrator finds the dashboard from pictures of a drive alone, and the
// layout it finds reads another drive's pictures exactly.

#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "core/dashboard_calibrator.h"
#include "core/dashboard_reader.h"
#include "core/image_processing.h"
#include "tools/demo/demo_driver.h"
#include "tools/demo/demo_frame.h"
#include "tools/demo/demo_layout.h"

namespace velodial {
namespace {

struct Session {
  std::vector<Image> captures;
  std::vector<demo::DemoState> states;
};

// A drive in the demo: the car drives itself while the driver shifts, moves
// the rollbars, the brake bias and the knob, and looks out of the car now and
// then, all at random times of the seed.
Session drive(const demo::DemoLayout& layout, unsigned seed, int pictures, int width, int height) {
  std::mt19937 random(seed);
  demo::DemoState state;
  state.gear = 2;
  demo::DemoDriver driver(state);
  Session session;
  const char keys[] = "azaz1234567878v";
  for (int i = 0; i < pictures; ++i) {
    driver.step(state, 0.4);
    if (random() % 3 == 0) {
      const char key = keys[random() % (sizeof keys - 1)];
      if (key != 'z' || state.gear > 1) demo::handle_demo_key(key, state);
    }
    // The knob swept once through all nine positions.
    if (i < 18) state.knob = 1 + i / 2;
    Image picture;
    demo::render_picture(state, layout, picture);
    Image window;
    demo::compose_window(picture, width, height, window);
    session.captures.push_back(std::move(window));
    session.states.push_back(state);
  }
  return session;
}

demo::DemoLayout layout_file(const char* name) {
  return demo::read_demo_layout(std::filesystem::path(VELODIAL_DEMO_LAYOUTS_DIR) / name);
}

// Other dashboards than the files': thick segments on tall digits, and the
// smallest digits with no ghosts of their unlit segments.
demo::DemoLayout thick_layout() {
  demo::DemoLayout l = demo::default_demo_layout();
  l.name = "thick";
  l.digit_width = 14;
  l.digit_height = 28;
  l.segment_thickness = 4;
  l.digit_pitch = 17;
  l.numbers = {{{4, 100}, {76, 100}, {114, 100}, {4, 150}, {84, 150}, {170, 148}}};
  l.panel_top = 92;
  l.shift_lights = {180, 96};
  l.unlit_visible = false;
  return l;
}

struct LayoutCase {
  std::string name;
  demo::DemoLayout layout;
};

std::vector<LayoutCase> layout_cases() {
  return {{"default", demo::default_demo_layout()},
          {"small_blue", layout_file("small_blue.ini")},
          {"tall_amber", layout_file("tall_amber.ini")},
          {"thick", thick_layout()}};
}

TEST(DashboardCalibrator, FindsEachDashboardFromOneDriveAndReadsAnotherExactly) {
  for (const LayoutCase& c : layout_cases()) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(demo::layout_problems(c.layout), std::vector<std::string>{});
    const Session a = drive(c.layout, 1, 240, 640, 400);
    const CalibrationResult result = calibrate_dashboard(a.captures);
    std::string report;
    for (const std::string& line : result.found) report += line + "\n";
    for (const std::string& line : result.problems) report += "problem: " + line + "\n";
    ASSERT_TRUE(result.layout) << report;
    EXPECT_EQ(result.problems, std::vector<std::string>{});

    // Another drive, in a window of another size.
    const Session b = drive(c.layout, 2, 160, 800, 600);
    CockpitPixels reference;
    for (const auto& p : result.reference_pixels) {
      reference[p.at] = {p.colour.r, p.colour.g, p.colour.b};
    }
    const DashboardLayout truth = demo::reader_layout(c.layout);
    int misread = 0;
    for (std::size_t i = 0; i < b.captures.size() && misread < 3; ++i) {
      const NormalizedFrame frame = crop_black_borders_with_coords(b.captures[i]).first;
      const bool cockpit = b.states[i].view == demo::View::cockpit;
      EXPECT_EQ(is_in_cockpit_view(frame, reference), cockpit) << "picture " << i;
      if (!cockpit) continue;
      const bool same = read_dashboard(frame, *result.layout) == read_dashboard(frame, truth);
      EXPECT_TRUE(same) << "picture " << i;
      misread += same ? 0 : 1;
    }
  }
}

}  // namespace
}  // namespace velodial
