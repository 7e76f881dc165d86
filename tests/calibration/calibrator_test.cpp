// The calibrator finds the dashboard from pictures of a drive alone, and the
// layout it finds reads another drive's pictures exactly.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "core/dashboard_calibrator.h"
#include "core/dashboard_reader.h"
#include "core/image_processing.h"
#include "drive_session.h"
#include "tools/demo/demo_frame.h"
#include "tools/demo/demo_layout.h"
#include "tools/demo/demo_session.h"

namespace velodial {
namespace {

using test::drive;
using test::Session;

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

// A drive that looks out of the car so often that its cockpit pictures show
// the fuel falling by less than one unit: the digits before the decimal point
// never change, and stand a pitch and the point's gap from the first digit
// that does. They are placed all the same, in windows whose game pixels are
// blocks of 6 window pixels, or 3 and 4 with bars above and below.
TEST(DashboardCalibrator, PlacesTheDigitsOfAFuelWhoseWholePartNeverChanged) {
  constexpr unsigned kSeed = 12;
  const std::pair<int, int> windows[] = {{1920, 1200}, {1000, 700}};
  const std::vector<LayoutCase> layouts = layout_cases();
  for (std::size_t l = 0; l < layouts.size(); ++l) {
    const LayoutCase& c = layouts[l];
    const auto [width, height] = windows[l % std::size(windows)];
    SCOPED_TRACE(c.name + " " + std::to_string(width) + "x" + std::to_string(height));
    const Session a = drive(c.layout, kSeed, 240, width, height);
    std::set<int> whole;
    for (const demo::DemoState& s : a.states) {
      if (s.view == demo::View::cockpit) whole.insert(s.fuel_hundredths / 100);
    }
    ASSERT_EQ(whole.size(), 1U);
    const CalibrationResult result = calibrate_dashboard(a.captures);
    ASSERT_TRUE(result.layout) << ::testing::PrintToString(result.problems);
    const DashboardLayout truth = demo::reader_layout(c.layout);
    const Session b = drive(c.layout, 2, 160, 800, 600);
    int misread = 0;
    for (std::size_t i = 0; i < b.captures.size() && misread < 3; ++i) {
      if (b.states[i].view != demo::View::cockpit) continue;
      const NormalizedFrame frame = crop_black_borders_with_coords(b.captures[i]).first;
      const bool same = read_dashboard(frame, *result.layout) == read_dashboard(frame, truth);
      EXPECT_TRUE(same) << "picture " << i;
      misread += same ? 0 : 1;
    }
  }
}

// What the pictures cannot settle is said, with what to do, and nothing is
// guessed: no layout comes out.
TEST(DashboardCalibrator, SaysWhatThePicturesCannotSettle) {
  for (const test::UnsettledDrive& c : test::unsettled_drives()) {
    SCOPED_TRACE(c.name);
    const Session a = drive(demo::default_demo_layout(), 3, 200, 640, 400, c.drive);
    const CalibrationResult result = calibrate_dashboard(a.captures);
    EXPECT_FALSE(result.layout);
    EXPECT_TRUE(result.reference_pixels.empty());
    ASSERT_EQ(result.problems.size(), 1U) << ::testing::PrintToString(result.problems);
    EXPECT_EQ(result.problems[0].substr(0, c.says.size()), c.says) << result.problems[0];
    // Only then did it look at everything the drive should show.
    EXPECT_TRUE(result.cockpit_view_found);
    EXPECT_EQ(result.gaps, std::vector<CalibrationGap>{c.gap});
  }
}

TEST(DashboardCalibrator, TheDriverSaysWhichNumberIsTheEngineSpeed) {
  const Session a = drive(demo::default_demo_layout(), 3, 200, 640, 400, {9, true, true});
  // The engine speed is the upper of the two four-digit numbers.
  for (const auto& [group, right] : {std::pair{1, true}, std::pair{2, false}}) {
    SCOPED_TRACE(group);
    CalibrationOptions options;
    options.rpm_group = group;
    const CalibrationResult result = calibrate_dashboard(a.captures, options);
    if (!right) {
      // The other way round, the fuel would read as engine speed: the
      // layout differs from the true one in its digit order.
      ASSERT_TRUE(result.layout);
      EXPECT_NE(result.layout->digit_probes, demo::demo_layout().digit_probes);
      continue;
    }
    ASSERT_TRUE(result.layout) << ::testing::PrintToString(result.problems);
    const DashboardLayout truth = demo::demo_layout();
    for (const Image& capture : drive(demo::default_demo_layout(), 4, 60, 640, 400).captures) {
      const NormalizedFrame frame = crop_black_borders_with_coords(capture).first;
      EXPECT_EQ(read_dashboard(frame, *result.layout), read_dashboard(frame, truth));
    }
  }
}

std::vector<Image> session_captures(const demo::DemoLayout& layout, std::uint64_t seed, int width,
                                    int height, std::vector<demo::DemoState>* states = nullptr) {
  std::vector<Image> captures;
  for (const demo::SessionStep& step : demo::session_steps(seed)) {
    Image window;
    demo::session_picture(step.state, layout, width, height, window);
    captures.push_back(std::move(window));
    if (states != nullptr) states->push_back(step.state);
  }
  return captures;
}

// Every layout kept with the demo: calibrated from one session's pictures,
// the found layout reads another session's pictures, at another window
// size, exactly as the true one.
TEST(DashboardCalibrator, CalibratesEveryDemoLayoutFromOneSession) {
  std::vector<std::filesystem::path> files;
  for (const auto& entry : std::filesystem::directory_iterator(VELODIAL_DEMO_LAYOUTS_DIR)) {
    if (entry.path().extension() == ".ini") files.push_back(entry.path());
  }
  std::sort(files.begin(), files.end());
  ASSERT_FALSE(files.empty());
  for (const std::filesystem::path& file : files) {
    SCOPED_TRACE(file.filename().string());
    const demo::DemoLayout layout = demo::read_demo_layout(file);
    const CalibrationResult result = calibrate_dashboard(session_captures(layout, 101, 640, 400));
    ASSERT_TRUE(result.layout) << ::testing::PrintToString(result.problems);
    CockpitPixels reference;
    for (const auto& p : result.reference_pixels) {
      reference[p.at] = {p.colour.r, p.colour.g, p.colour.b};
    }
    const DashboardLayout truth = demo::reader_layout(layout);
    std::vector<demo::DemoState> states;
    const std::vector<Image> other = session_captures(layout, 202, 1024, 768, &states);
    for (std::size_t i = 0; i < other.size(); ++i) {
      const NormalizedFrame frame = crop_black_borders_with_coords(other[i]).first;
      const bool cockpit = states[i].view == demo::View::cockpit;
      ASSERT_EQ(is_in_cockpit_view(frame, reference), cockpit) << "picture " << i;
      if (cockpit) {
        ASSERT_EQ(read_dashboard(frame, *result.layout), read_dashboard(frame, truth))
            << "picture " << i;
      }
    }
  }
}

// A long drive at a large window size, its pictures streamed in one at a
// time: each is kept in the game's 320 x 200 pixels alone (a byte each, where
// the capture holds 6.9 MB), and beyond the bound only an even subsample is
// kept, which calibrates exactly as those pictures alone would.
TEST(CalibrationInput, KeepsTheGamePixelsOfAnEvenSubsampleOfALongDrive) {
  constexpr int kPictures = 240;
  constexpr std::size_t kBound = 150;
  constexpr int kWidth = 1920;
  constexpr int kHeight = 1200;
  // Every picture kept; told the count beforehand; streamed beyond the
  // bound; and the pictures the subsample keeps, handed over alone.
  CalibrationInput all(0, kPictures);
  CalibrationInput told(kPictures, kBound);
  CalibrationInput streamed(0, kBound);
  CalibrationInput every_second(0, kPictures);
  std::size_t most_kept_bytes = 0;
  std::size_t capture_bytes = 0;
  int index = 0;
  test::drive_each(demo::default_demo_layout(), 7, kPictures, kWidth, kHeight, {},
                   [&](const Image& capture, const demo::DemoState&) {
                     capture_bytes = capture.size_bytes();
                     all.add_picture(capture);
                     streamed.add_picture(capture);
                     if (told.wants_next()) {
                       told.add_picture(capture);
                     } else {
                       told.skip_picture();
                     }
                     if (index++ % 2 == 0) every_second.add_picture(capture);
                     ASSERT_LE(streamed.pictures_kept(), kBound);
                     most_kept_bytes = std::max(most_kept_bytes, streamed.bytes());
                   });
  ASSERT_EQ(capture_bytes, std::size_t{kWidth} * kHeight * 3);
  // 64 000 game pixels of a byte each, the palette and a little bookkeeping.
  constexpr std::size_t kPerPicture = 66'000;
  EXPECT_LE(all.bytes(), kPictures * kPerPicture);
  EXPECT_LE(most_kept_bytes, kBound * kPerPicture);

  for (const CalibrationInput* input : {&told, &streamed}) {
    EXPECT_EQ(input->pictures_seen(), std::size_t{kPictures});
    EXPECT_EQ(input->stride(), 2U);
    EXPECT_EQ(input->pictures_kept(), every_second.pictures_kept());
  }
  const CalibrationResult expected = every_second.calibrate();
  ASSERT_TRUE(expected.layout) << ::testing::PrintToString(expected.problems);
  for (const CalibrationInput* input : {&told, &streamed}) {
    CalibrationResult result = input->calibrate();
    ASSERT_FALSE(result.found.empty());
    EXPECT_EQ(result.found.front(),
              "Pictures kept: every 2nd of the 240, as one calibration keeps at most 150");
    result.found.erase(result.found.begin());
    EXPECT_EQ(result.found, expected.found);
    EXPECT_EQ(result.problems, expected.problems);
    EXPECT_EQ(dash_reader_text(*result.layout), dash_reader_text(*expected.layout));
    EXPECT_EQ(cockpit_detection_entries(result.reference_pixels),
              cockpit_detection_entries(expected.reference_pixels));
  }
}

}  // namespace
}  // namespace velodial
