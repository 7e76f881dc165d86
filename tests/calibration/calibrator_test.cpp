// The calibrator finds the dashboard from pictures of a drive alone, and the
// layout it finds reads another drive's pictures exactly.

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "core/dashboard_calibrator.h"
#include "core/dashboard_reader.h"
#include "core/image_processing.h"
#include "tools/demo/demo_driver.h"
#include "tools/demo/demo_frame.h"

namespace velodial {
namespace {

struct Session {
  std::vector<Image> captures;
  std::vector<demo::DemoState> states;
};

// A drive in the demo: the car drives itself while the driver shifts, moves
// the rollbars, the brake bias and the knob, and looks out of the car now and
// then, all at random times of the seed.
Session drive(unsigned seed, int pictures, int width, int height) {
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
    demo::render_picture(state, picture);
    Image window;
    demo::compose_window(picture, width, height, window);
    session.captures.push_back(std::move(window));
    session.states.push_back(state);
  }
  return session;
}

TEST(DashboardCalibrator, FindsTheDemoDashboardAndReadsAnotherDrive) {
  const Session a = drive(1, 240, 640, 400);
  const CalibrationResult result = calibrate_dashboard(a.captures);
  for (const std::string& line : result.found) std::cout << line << '\n';
  for (const std::string& line : result.problems) std::cout << "PROBLEM " << line << '\n';
  ASSERT_TRUE(result.layout);
  const Session b = drive(2, 120, 800, 600);
  CockpitPixels reference;
  for (const auto& p : result.reference_pixels)
    reference[p.at] = {p.colour.r, p.colour.g, p.colour.b};
  const DashboardLayout truth = demo::demo_layout();
  for (std::size_t i = 0; i < b.captures.size(); ++i) {
    const NormalizedFrame frame = crop_black_borders_with_coords(b.captures[i]).first;
    const bool cockpit = b.states[i].view == demo::View::cockpit;
    EXPECT_EQ(is_in_cockpit_view(frame, reference), cockpit) << i;
    if (!cockpit) continue;
    EXPECT_EQ(read_dashboard(frame, *result.layout), read_dashboard(frame, truth)) << i;
  }
}

}  // namespace
}  // namespace velodial
