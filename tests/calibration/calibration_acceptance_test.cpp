// The calibration as a driver meets it, on every dashboard the demo draws
// and in every kind of window: about fifteen seconds of one session's
// pictures settle a layout and reference pixels that read every picture of
// another session, of random values, exactly, and tell every picture's view.
// A session that leaves a step out calibrates nothing and says which step.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "app/png_file.h"
#include "child_process.h"
#include "core/dashboard_calibrator.h"
#include "core/dashboard_reader.h"
#include "core/image_processing.h"
#include "scratch_dir.h"
#include "tools/demo/demo_frame.h"
#include "tools/demo/demo_layout.h"
#include "tools/demo/demo_session.h"

namespace velodial {
namespace {

namespace fs = std::filesystem;

// How the game's picture lies in the window: scaled evenly by 2, 3, 4 and 6
// to fill it, unevenly by 3.125, or stretched unevenly to 4:3 with black
// bars beside it, as the emulator shows it with its aspect correction in a
// wide window.
struct Window {
  const char* name;
  int width;
  int height;
  bool aspect_corrected;
  demo::PixelRect picture() const {
    return aspect_corrected ? demo::aspect_corrected_rect(width, height)
                            : demo::picture_rect(width, height);
  }
};
constexpr Window kWindows[] = {
    {"640x400", 640, 400, false},  // blocks of 2 window pixels
    {"960x600", 960, 600, false},
    {"1280x800", 1280, 800, false},
    {"1366x768 aspect-corrected", 1366, 768, true},
    {"1920x1200", 1920, 1200, false},  // blocks of 6
    {"1000x700", 1000, 700, false},    // blocks of 3 and 4, bars above and below
};

// Ten pictures a second of a session with a driving picture after each
// scripted one: about fifteen seconds.
constexpr demo::SessionOptions kFullSession = {1, true};
constexpr std::uint64_t kCalibrationSeed = 31;
constexpr std::uint64_t kRandomSeed = 47;
constexpr int kRandomPictures = 120;

std::vector<Image> pictures_of(const std::vector<demo::SessionStep>& steps,
                               const demo::DemoLayout& layout, const Window& window) {
  std::vector<Image> captures(steps.size());
  for (std::size_t i = 0; i < steps.size(); ++i) {
    demo::session_picture(steps[i].state, layout, window.picture(), window.width, window.height,
                          captures[i]);
  }
  return captures;
}

std::string readings_text(const DashboardReadings& r) {
  std::ostringstream s;
  s << "rpm " << r.rpm << " boost " << r.boost << " temp " << r.temp << " fuel " << r.fuel
    << " mph " << r.mph << " gear " << r.gear << " front_rollbar " << r.f_rollbar
    << " rear_rollbar " << r.r_rollbar << " brake " << r.brake << " knob "
    << (r.boost_knob ? std::to_string(*r.boost_knob) : std::string("none"));
  return s.str();
}

// Whether a reading is exactly what the dashboard shows, all ten values.
bool shows(const DashboardReadings& r, const demo::DemoState& s) {
  return r.rpm == s.rpm && r.boost == s.boost && r.temp == s.temp &&
         std::llround(r.fuel * 100) == s.fuel_hundredths &&
         std::abs(r.fuel - s.fuel_hundredths / 100.0) < 1e-9 && r.mph == s.mph &&
         r.gear == s.gear && r.f_rollbar == s.front_rollbar && r.r_rollbar == s.rear_rollbar &&
         r.brake == s.brake && r.boost_knob == std::optional<int>(s.knob);
}

// Reads every picture through the cockpit-view test and the reader with the
// found settings; returns a line for each picture not told or read exactly
// (at most a few: one wrong point misreads most pictures).
std::vector<std::string> misread(const std::vector<demo::SessionStep>& steps,
                                 const std::vector<Image>& captures, const DashboardLayout& layout,
                                 const CockpitPixels& reference) {
  std::vector<std::string> wrong;
  for (std::size_t i = 0; i < steps.size() && wrong.size() < 5; ++i) {
    const NormalizedFrame frame = crop_black_borders_with_coords(captures[i]).first;
    const bool cockpit = steps[i].state.view == demo::View::cockpit;
    const std::string what = demo::session_line(demo::session_picture_name(i), steps[i]);
    if (is_in_cockpit_view(frame, reference) != cockpit) {
      wrong.push_back(
          what + (cockpit ? ": not counted as the cockpit view" : ": counted as the cockpit view"));
    } else if (cockpit) {
      const DashboardReadings r = read_dashboard(frame, layout);
      if (!shows(r, steps[i].state)) wrong.push_back(what + ": read " + readings_text(r));
    }
  }
  return wrong;
}

std::string lines(const std::vector<std::string>& v, const char* prefix = "") {
  std::string text;
  for (const std::string& line : v) text += prefix + line + "\n";
  return text;
}

// Every dashboard the demo keeps, the bundled one first.
std::vector<std::string> layout_names() {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(VELODIAL_DEMO_LAYOUTS_DIR)) {
    if (entry.path().extension() == ".ini") names.push_back(entry.path().stem().string());
  }
  std::sort(names.begin(), names.end());
  names.insert(names.begin(), "default");
  return names;
}

demo::DemoLayout layout_named(const std::string& name) {
  if (name == "default") return demo::default_demo_layout();
  return demo::read_demo_layout(fs::path(VELODIAL_DEMO_LAYOUTS_DIR) / (name + ".ini"));
}

class CalibratesEveryDashboard : public ::testing::TestWithParam<std::string> {};

TEST_P(CalibratesEveryDashboard, InEveryWindowAndReadsAnotherSessionExactly) {
  const demo::DemoLayout layout = layout_named(GetParam());
  ASSERT_EQ(demo::layout_problems(layout), std::vector<std::string>{});
  const std::vector<demo::SessionStep> session =
      demo::session_steps(kCalibrationSeed, kFullSession);
  ASSERT_GE(session.size(), 140U);
  const std::vector<demo::SessionStep> random = demo::random_session(kRandomSeed, kRandomPictures);
  const auto cockpit_pictures = std::count_if(random.begin(), random.end(), [](const auto& step) {
    return step.state.view == demo::View::cockpit;
  });
  ASSERT_GE(cockpit_pictures, 80);
  ASSERT_GE(static_cast<long>(random.size()) - cockpit_pictures, 10);

  for (std::size_t w = 0; w < std::size(kWindows); ++w) {
    const Window& window = kWindows[w];
    SCOPED_TRACE(window.name);
    const CalibrationResult result = calibrate_dashboard(pictures_of(session, layout, window));
    ASSERT_TRUE(result.layout) << lines(result.found) << lines(result.problems, "problem: ");
    CockpitPixels reference;
    for (const FoundReferencePixel& p : result.reference_pixels) {
      reference[p.at] = {p.colour.r, p.colour.g, p.colour.b};
    }
    // The random session in this window, and in the next one of the table:
    // a layout found at one window size holds at another.
    for (const Window& other : {window, kWindows[(w + 1) % std::size(kWindows)]}) {
      SCOPED_TRACE(std::string("read in ") + other.name);
      const std::vector<std::string> wrong =
          misread(random, pictures_of(random, layout, other), *result.layout, reference);
      EXPECT_EQ(wrong, std::vector<std::string>{}) << lines(result.found);
    }
  }
}

// The session without its knob step, through velodial_check --calibrate in a
// settings directory: status 1, the step named, no file touched.
TEST_P(CalibratesEveryDashboard, SaysWhichStepASessionLeftOutAndWritesNothing) {
  const demo::DemoLayout layout = layout_named(GetParam());
  demo::SessionOptions without_knob = kFullSession;
  without_knob.turn_knob = false;
  const std::vector<demo::SessionStep> session =
      demo::session_steps(kCalibrationSeed, without_knob);
  for (const Window& window : kWindows) {
    SCOPED_TRACE(window.name);
    test::ScratchDir dir("calibrate-without-knob");
    fs::copy_file(fs::path(VELODIAL_CONFIG_DIR) / "dash_reader.ini", dir / "dash_reader.ini");
    fs::copy_file(fs::path(VELODIAL_CONFIG_DIR) / "velodial.ini", dir / "velodial.ini");
    fs::create_directories(dir / "recording");
    const std::vector<Image> captures = pictures_of(session, layout, window);
    for (std::size_t i = 0; i < captures.size(); ++i) {
      const Result<> saved =
          save_png(captures[i], dir / "recording" / demo::session_picture_name(i));
      ASSERT_TRUE(saved) << saved.why();
    }
    const auto run =
        test::run_process(VELODIAL_CHECK_BINARY, {"--calibrate", "recording"}, dir.path());
    EXPECT_EQ(run.exit_status, 1) << run.out << run.err;
    // The one thing the pictures cannot settle is the knob, and the driver
    // is told which step to add.
    const std::vector<std::string> out = test::lines_of(run.out);
    const auto told = std::find(out.begin(), out.end(), "Cannot calibrate from these pictures:");
    ASSERT_NE(told, out.end()) << run.out;
    EXPECT_EQ(std::vector<std::string>(told + 1, out.end()),
              (std::vector<std::string>{"  The boost knob never moved in these pictures: turn it "
                                        "through all nine positions while recording.",
                                        "Nothing was written."}))
        << run.out;
    std::vector<std::string> files;
    for (const auto& entry : fs::directory_iterator(dir.path())) {
      files.push_back(entry.path().filename().string());
    }
    std::sort(files.begin(), files.end());
    EXPECT_EQ(files, (std::vector<std::string>{"dash_reader.ini", "recording", "velodial.ini"}));
    EXPECT_EQ(test::file_bytes(dir / "dash_reader.ini"),
              test::file_bytes(fs::path(VELODIAL_CONFIG_DIR) / "dash_reader.ini"));
    EXPECT_EQ(test::file_bytes(dir / "velodial.ini"),
              test::file_bytes(fs::path(VELODIAL_CONFIG_DIR) / "velodial.ini"));
  }
}

INSTANTIATE_TEST_SUITE_P(Layouts, CalibratesEveryDashboard, ::testing::ValuesIn(layout_names()),
                         [](const auto& info) { return info.param; });

}  // namespace
}  // namespace velodial
