// velodial_check as a driver runs it: in a directory with the bundled
// settings, on pictures of the demo game saved at several window sizes.

#include <gtest/gtest.h>
#include <unistd.h>

#include <QImage>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "app/png_file.h"
#include "child_process.h"
#include "core/dashboard_reader.h"
#include "core/image_processing.h"
#include "scratch_dir.h"
#include "tools/demo/demo_frame.h"

namespace velodial {
namespace {

namespace fs = std::filesystem;
using test::lines_of;
using test::run_process;

// Compares whole lines, so a readings line with a value too many or too few does not pass, as it
// could in a plain substring search.
bool has_line(const std::string& text, const std::string& line) {
  const auto lines = lines_of(text);
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// Gives each test its own directory holding copies of both settings files, so a test can spoil the
// settings without touching the bundled ones. The program runs inside that directory, which is why
// pictures are passed by bare file name.
class CheckProgram : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* name : {"dash_reader.ini", "velodial.ini"}) {
      fs::copy_file(fs::path(VELODIAL_CONFIG_DIR) / name, dir_ / name);
    }
  }

  // The demo's client area at a window size, saved as a picture.
  Image save_demo(const demo::DemoState& state, int width, int height, const fs::path& name) {
    Image picture;
    Image window;
    demo::render_picture(state, picture);
    demo::compose_window(picture, width, height, window);
    // A non-fatal check, because GoogleTest's fatal ASSERT macros only compile in functions
    // returning void. The window is returned so that a test can work out the expected result from
    // the very pixels it saved.
    const Result<> saved = save_png(window, dir_ / name);
    EXPECT_TRUE(saved) << saved.why();
    return window;
  }

  test::ProcessResult check(const std::vector<std::string>& args) {
    return run_process(VELODIAL_CHECK_BINARY, args, dir_);
  }

  // Replaces the first occurrence only. If the text is not found, the assertion fails the test but
  // leaves just this helper: the caller carries on with the file unchanged.
  void replace_in_file(const char* name, const std::string& from, const std::string& to) {
    std::ifstream in(dir_ / name);
    std::ostringstream text;
    text << in.rdbuf();
    // The whole file is in memory before the output stream below truncates it. That stream is a
    // temporary, so the new text is flushed and closed before the program can be started.
    std::string s = text.str();
    const auto at = s.find(from);
    ASSERT_NE(at, std::string::npos) << from;
    s.replace(at, from.size(), to);
    std::ofstream(dir_ / name) << s;
  }

  test::ScratchDir scratch_{"check"};
  // Initialized from scratch_, so it must stay declared after it.
  const fs::path dir_ = scratch_.path();
};

// The single-digit values all differ (gear 4, rollbars 2 and 5, brake 6, knob 7), so two places
// read in each other's stead would show up in the readings line.
demo::DemoState busy_dashboard() {
  demo::DemoState state;
  state.rpm = 7345;
  state.boost = 42;
  state.temp = 198;
  state.fuel_hundredths = 1234;
  state.mph = 187;
  state.gear = 4;
  state.front_rollbar = 2;
  state.rear_rollbar = 5;
  state.brake = 6;
  state.knob = 7;
  return state;
}

// Has to change together with busy_dashboard(): the fuel of 1234 hundredths appears here as 12.34.
constexpr char kBusyReadings[] =
    "Readings: rpm 7345, boost 42, temp 198, fuel 12.34, mph 187, gear 4, f_rollbar 2, "
    "r_rollbar 5, brake 6, boost_knob 7";

TEST_F(CheckProgram, ReadsWhatTheDemoDrewAtEveryWindowSize) {
  const DashboardLayout layout = read_ini_to_numbers_and_rollbar(dir_ / "dash_reader.ini");
  // The sizes range from the game's own 320 x 200 upwards and include 4:3 and 16:9 windows, whose
  // proportions differ from the picture's 16:10.
  const std::pair<int, int> sizes[] = {{320, 200},  {640, 400},  {800, 600},
                                       {1024, 768}, {1280, 960}, {1920, 1080}};
  for (const auto& [width, height] : sizes) {
    SCOPED_TRACE(std::to_string(width) + " x " + std::to_string(height));
    const Image window = save_demo(busy_dashboard(), width, height, "capture.png");
    const auto result = check({"capture.png"});
    EXPECT_EQ(result.exit_status, 0) << result.out << result.err;
    EXPECT_TRUE(has_line(result.out, "Cockpit recognized")) << result.out;
    EXPECT_TRUE(has_line(result.out, kBusyReadings)) << result.out;
    EXPECT_EQ(result.out.find("no numeral"), std::string::npos) << result.out;
    EXPECT_TRUE(has_line(result.out, "Marked picture saved as check.png")) << result.out;
    EXPECT_EQ(result.err, "");

    // check.png is the normalized frame with the digit sample points in red.
    Image expected = crop_black_borders_with_coords(window).first.materialize();
    // Draws into expected itself, using the layout read from the same settings file the program
    // was given. The comparison below is then of the complete image, marks included.
    plot_lcd_locations(expected, layout);
    const QImage written(QString::fromStdString((dir_ / "check.png").string()));
    ASSERT_FALSE(written.isNull());
    EXPECT_TRUE(from_qimage(written) == expected);
    // Without this, the next size could pass on the picture left behind by this one.
    fs::remove(dir_ / "check.png");
  }
}

// The input here has already been cropped and normalized once, unlike a raw window picture, and
// must still give the same readings.
TEST_F(CheckProgram, AnUnmarkedScreenshotReadsTheSameAsTheCapture) {
  const Image window = save_demo(busy_dashboard(), 640, 400, "capture.png");
  const Image frame = crop_black_borders_with_coords(window).first.materialize();
  const Result<> saved = save_png(frame, dir_ / "screenshot-unmarked.png");
  ASSERT_TRUE(saved) << saved.why();
  const auto result = check({"screenshot-unmarked.png"});
  EXPECT_EQ(result.exit_status, 0) << result.err;
  EXPECT_TRUE(has_line(result.out, kBusyReadings)) << result.out;
}

TEST_F(CheckProgram, NamesTheDigitPlaceWhosePointWasMovedOffItsSegment) {
  // The thousands of 7345 show a 7 (a, b, c); sampling d on b's spot adds a
  // fourth lit segment, which makes no numeral.
  replace_in_file("dash_reader.ini", "d = 56,744", "d = 68,700");
  save_demo(busy_dashboard(), 640, 400, "capture.png");
  const auto result = check({"capture.png"});
  // A digit that makes no numeral is reported, yet the run still counts as successful.
  EXPECT_EQ(result.exit_status, 0) << result.err;
  EXPECT_TRUE(has_line(
      result.out,
      "Digit 0 (rpm thousands, section [Rpm thousands]): segments a, b, c, d lit: no numeral"))
      << result.out;
  // The unreadable thousands digit drops out of the number, so 7345 becomes 345, while the other
  // values stay as they were.
  EXPECT_TRUE(has_line(result.out,
                       "Readings: rpm 345, boost 42, temp 198, fuel 12.34, mph 187, "
                       "gear 4, f_rollbar 2, r_rollbar 5, brake 6, boost_knob 7"))
      << result.out;
}

TEST_F(CheckProgram, SaysWhichReferencePixelFailsInAnotherView) {
  demo::DemoState chase = busy_dashboard();
  chase.view = demo::View::chase;
  save_demo(chase, 640, 400, "chase.png");
  const auto result = check({"chase.png"});
  EXPECT_EQ(result.exit_status, 0) << result.err;
  const auto lines = lines_of(result.out);
  // A search by prefix, since the rest of the line depends on which reference pixel fails first;
  // the checks below look only for its fixed parts.
  const auto verdict = std::find_if(lines.begin(), lines.end(), [](const std::string& l) {
    return l.rfind("Cockpit not recognized: badge_", 0) == 0;
  });
  ASSERT_NE(verdict, lines.end()) << result.out;
  EXPECT_NE(verdict->find(" is ("), std::string::npos);
  EXPECT_NE(verdict->find(", expected ("), std::string::npos);
  EXPECT_NE(result.out.find(": does not match"), std::string::npos) << result.out;
}

TEST_F(CheckProgram, EndsWithStatusOneOnABadPictureOrBadSettings) {
  // A good picture, so that the last case below can fail on the settings alone.
  save_demo(busy_dashboard(), 640, 400, "capture.png");
  std::ofstream(dir_ / "not-a-picture.png") << "hello";

  auto result = check({"missing.png"});
  EXPECT_EQ(result.exit_status, 1);
  EXPECT_NE(result.err.find("Could not read the picture missing.png"), std::string::npos)
      << result.err;

  result = check({"not-a-picture.png"});
  EXPECT_EQ(result.exit_status, 1);
  EXPECT_NE(result.err.find("Could not read the picture not-a-picture.png"), std::string::npos);

  result = check({});
  EXPECT_EQ(result.exit_status, 1);
  EXPECT_NE(result.err.find("Usage: velodial_check PICTURE"), std::string::npos);

  // Only the case of the section name changes, which is enough for the section to count as
  // missing.
  replace_in_file("dash_reader.ini", "[Rollbar]", "[rollbar]");
  result = check({"capture.png"});
  EXPECT_EQ(result.exit_status, 1);
  EXPECT_EQ(result.err, "Rollbar section is missing in the INI file.\n");
  // All four runs shared this directory, so this shows that none of them left a marked picture.
  EXPECT_FALSE(fs::exists(dir_ / "check.png"));
}

TEST_F(CheckProgram, HelpExplainsItself) {
  const auto result = check({"--help"});
  EXPECT_EQ(result.exit_status, 0);
  // Help that was asked for starts the standard output with status 0, whereas the usage shown for
  // a missing argument goes to the error output with status 1.
  EXPECT_EQ(result.out.rfind("Usage: velodial_check PICTURE\n", 0), 0u) << result.out;
  EXPECT_NE(result.out.find("check.png"), std::string::npos);
  EXPECT_NE(result.out.find("screenshot-unmarked.png"), std::string::npos);
}

}  // namespace
}  // namespace velodial
