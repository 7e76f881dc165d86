// Calibrating without leaving the game: Velodial started with settings that
// do not fit the demo's dashboard, the calibrate hotkey pressed on the real
// keyboard, the steps driven with the demo's own keys, the hotkey again;
// then the files written and taken up, and the demo read exactly, or, with
// a step left out, that step named and nothing written.

#include <QImage>
#include <fstream>
#include <sstream>
#include <thread>

#include "app/calibration_steps.h"
#include "app/png_file.h"
#include "core/calibration.h"
#include "core/settings.h"
#include "scenario.h"
#include "tools/demo/demo_layout.h"

namespace velodial::e2e {
namespace {

namespace fs = std::filesystem;

const fs::path kLayoutFile =
    fs::path(VELODIAL_SOURCE_DIR) / "tools" / "demo" / "layouts" / "tall_amber.ini";
constexpr char kNothingWritten[] = "Nothing was written.";
// Generous: the calibrator runs beside the rest of the test suite.
constexpr auto kCalibrationTimeout = seconds(90);

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

std::string lines_text(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  return text;
}

// The steps of the drive, each a key of the demo's and the line it answers.
struct DemoKey {
  const char* key;
  std::string answer;
};

std::vector<DemoKey> shifting() {
  std::vector<DemoKey> keys;
  for (int gear = 2; gear <= 6; ++gear) keys.push_back({"a", "gear " + std::to_string(gear)});
  for (int gear = 5; gear >= 1; --gear) keys.push_back({"z", "gear " + std::to_string(gear)});
  return keys;
}

std::vector<DemoKey> bar_graphs() {
  // One step moves one cell, which tells no cell pitch: two steps each.
  return {{"2", "front rollbar 4"}, {"2", "front rollbar 5"}, {"4", "rear rollbar 4"},
          {"4", "rear rollbar 5"},  {"6", "brake bias 4"},    {"6", "brake bias 5"}};
}

std::vector<DemoKey> boost_knob() {
  std::vector<DemoKey> keys;
  for (int knob = 4; knob >= 1; --knob) keys.push_back({"7", "boost knob " + std::to_string(knob)});
  for (int knob = 2; knob <= 9; ++knob) keys.push_back({"8", "boost knob " + std::to_string(knob)});
  return keys;
}

class InGame : public E2eTest {
 protected:
  // Velodial with the bundled settings, which fit the bundled dashboard, and
  // the demo driving itself with its dashboard laid out otherwise.
  void start() {
    velodial_run_ = &start_velodial();
    game_ = &start_demo({"--layout", kLayoutFile.string()});
  }

  void press_calibrate() { desk_.chord({"Control_L", "d"}); }

  // Each key, once the demo has taken the one before, with a few frame
  // cycles between them so that the recording sees every state.
  void drive(const std::vector<DemoKey>& keys) {
    for (const DemoKey& k : keys) {
      const std::size_t said = game_->out_lines().size();
      desk_.tap(k.key);
      ASSERT_TRUE(game_->wait_for_line(k.answer, kEventTimeout, said)) << k.answer;
      std::this_thread::sleep_for(milliseconds(250));
    }
  }

  void look_at_another_view() {
    drive({{"v", "view chase"}});
    std::this_thread::sleep_for(seconds(2));
    drive({{"v", "view cockpit"}});
  }

  ChildProcess* velodial_run_ = nullptr;
  ChildProcess* game_ = nullptr;
};

// The readings Velodial prints at the screenshot hotkey, and what the
// demo's own layout reads from the very picture it saved with them.
std::pair<std::string, std::string> readings_and_truth(ChildProcess& velodial, XDesktop& desk,
                                                       const fs::path& dir) {
  const std::string line = readings_now(velodial, desk);
  const QImage saved(QString::fromStdString((dir / "screenshot-unmarked.png").string()));
  if (saved.isNull()) return {line, "no screenshot-unmarked.png"};
  const DashboardLayout truth = read_ini_to_numbers_and_rollbar(SettingsFile::parse(
      demo::dash_reader_ini_text(demo::read_demo_layout(kLayoutFile)), "truth"));
  // The frame reads the picture where it lies.
  const Image picture = from_qimage(saved);
  const NormalizedFrame frame = crop_black_borders_with_coords(picture).first;
  return {line, readings_text(read_dashboard(frame, truth))};
}

TEST_F(InGame, TheDriveIsTickedOffCalibratedWrittenAndReadExactly) {
  start();
  ChildProcess& velodial = *velodial_run_;
  // The bundled reference pixels do not match this dashboard.
  ASSERT_TRUE(velodial.wait_for_line(kDetectedLine, kEventTimeout));
  std::this_thread::sleep_for(milliseconds(500));
  EXPECT_FALSE(overlay_shown());
  const std::string old_layout = read_file(config_.dir() / "dash_reader.ini");

  const std::size_t started = velodial.out_lines().size();
  press_calibrate();
  for (const std::string& line : calibration_start_lines("ctrl+d")) {
    ASSERT_TRUE(velodial.wait_for_line(line, kEventTimeout, started)) << velodial.transcript();
  }
  drive(shifting());
  drive(bar_graphs());
  drive(boost_knob());
  look_at_another_view();
  ASSERT_TRUE(velodial.wait_for_line(all_steps_seen_line("ctrl+d"), kCalibrationTimeout, started))
      << velodial.transcript();
  for (CalibrationStep step : kCalibrationSteps) {
    EXPECT_EQ(velodial.count_out(step_seen_line(step)), 1u) << step_text(step);
  }

  press_calibrate();
  ASSERT_TRUE(velodial.wait_for_line(calibration_written_line(), kCalibrationTimeout, started))
      << velodial.transcript();
  for (const char* line : {"Wrote dash_reader.ini", "Wrote velodial.ini",
                           "Kept the earlier dash_reader.ini as dash_reader.ini.before-calibration",
                           "Kept the earlier velodial.ini as velodial.ini.before-calibration"}) {
    EXPECT_TRUE(velodial.wait_for_line(line, kEventTimeout, started)) << line;
  }
  EXPECT_EQ(read_file(config_.dir() / "dash_reader.ini.before-calibration"), old_layout);
  // Taken up by the reload, and the overlay follows.
  ASSERT_TRUE(velodial.wait_for_line("Reloaded dash_reader.ini", kEventTimeout, started))
      << velodial.transcript();
  ASSERT_TRUE(velodial.wait_for_line("Reloaded the Cockpit detection section of velodial.ini",
                                     kEventTimeout, started))
      << velodial.transcript();
  ASSERT_TRUE(wait_overlay_shown());
  const auto [readings, truth] = readings_and_truth(velodial, desk_, config_.dir());
  EXPECT_EQ(readings, truth);
  EXPECT_EQ(velodial.count_out(kNothingWritten), 0u);
  EXPECT_FALSE(velodial.exited());
  EXPECT_EQ(velodial.error_text(), "");
}

TEST_F(InGame, AStepLeftOutIsNamedAndNothingIsWritten) {
  start();
  ChildProcess& velodial = *velodial_run_;
  ASSERT_TRUE(velodial.wait_for_line(kDetectedLine, kEventTimeout));
  const std::string old_layout = read_file(config_.dir() / "dash_reader.ini");
  const std::string old_settings = read_file(config_.dir() / "velodial.ini");

  const std::size_t started = velodial.out_lines().size();
  press_calibrate();
  ASSERT_TRUE(
      velodial.wait_for_line(calibration_start_lines("ctrl+d").front(), kEventTimeout, started));
  // Everything but the knob.
  drive(shifting());
  drive(bar_graphs());
  look_at_another_view();
  press_calibrate();
  ASSERT_TRUE(velodial.wait_for_line(kNothingWritten, kCalibrationTimeout, started))
      << velodial.transcript();
  ASSERT_TRUE(
      velodial.wait_for_line(step_missed_line(CalibrationStep::boost_knob), kEventTimeout, started))
      << velodial.transcript();
  ASSERT_TRUE(velodial.wait_for_line(calibrate_again_line("ctrl+d"), kEventTimeout, started));
  for (CalibrationStep step :
       {CalibrationStep::shifting, CalibrationStep::bar_graphs, CalibrationStep::other_view}) {
    EXPECT_EQ(velodial.count_out(step_missed_line(step)), 0u) << lines_text(velodial.out_lines());
  }
  EXPECT_EQ(velodial.count_out(step_seen_line(CalibrationStep::boost_knob)), 0u);
  EXPECT_EQ(read_file(config_.dir() / "dash_reader.ini"), old_layout);
  EXPECT_EQ(read_file(config_.dir() / "velodial.ini"), old_settings);
  EXPECT_FALSE(fs::exists(config_.dir() / "dash_reader.ini.before-calibration"));
  EXPECT_EQ(velodial.count_out(calibration_written_line()), 0u);
  EXPECT_FALSE(overlay_shown());
  EXPECT_FALSE(velodial.exited());
}

}  // namespace
}  // namespace velodial::e2e
