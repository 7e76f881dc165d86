// velodial_check --calibrate as a driver runs it: in the settings directory,
// on a folder of pictures of a drive.

#include <gtest/gtest.h>

#include <QImage>
#include <QSize>
#include <QString>
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "app/calibration_found_picture.h"
#include "app/png_file.h"
#include "child_process.h"
#include "core/cockpit_pixels.h"
#include "core/dashboard_reader.h"
#include "core/image_processing.h"
#include "drive_session.h"
#include "scratch_dir.h"
#include "tools/demo/demo_frame.h"
#include "tools/demo/demo_layout.h"

namespace velodial {
namespace {

namespace fs = std::filesystem;
using test::file_bytes;
using test::lines_of;

// Compares whole lines, so a longer line that merely contains the wanted text does not count.
bool has_line(const std::string& text, const std::string& line) {
  const auto lines = lines_of(text);
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// A section after the reference pixels, which must come through untouched.
constexpr char kAfter[] = "\r\n[Later section]\r\n# kept as it is\r\nkey = value\r\n";

// Each test gets a scratch directory of its own holding both settings files, and keeps their bytes
// from before the run to compare with afterwards. The program is run on that directory, so
// relative names such as "recording" refer to what the test put there.
class CalibrateCommand : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::copy_file(fs::path(VELODIAL_CONFIG_DIR) / "dash_reader.ini", dir_ / "dash_reader.ini");
    // The added section ends its lines with CR LF, so a rewrite that normalised line ends would be
    // noticed.
    main_before_ = file_bytes(fs::path(VELODIAL_CONFIG_DIR) / "velodial.ini") + kAfter;
    scratch_.write("velodial.ini", main_before_);
    dash_before_ = file_bytes(dir_ / "dash_reader.ini");
  }

  // A recording: the client area of every moment as a PNG file named in time
  // order, and an index beside them.
  void record(const test::Session& session) {
    // An existing folder is no error here, but its old pictures stay; a test that records twice
    // removes the folder in between.
    fs::create_directories(dir_ / "recording");
    std::string index;
    for (std::size_t i = 0; i < session.captures.size(); ++i) {
      char name[32];
      // Padding with zeros makes the order of names the order of time: frame-000002 sorts before
      // frame-000010. Even a 20-digit index needs only 31 bytes with its terminator.
      std::snprintf(name, sizeof name, "frame-%06zu.png", i);
      const Result<> saved = save_png(session.captures[i], dir_ / "recording" / name);
      ASSERT_TRUE(saved) << saved.why();
      index += std::string(name) + "\n";
    }
    scratch_.write("recording/index.txt", index);
  }

  test::ProcessResult calibrate(std::vector<std::string> extra = {}) {
    std::vector<std::string> args = {"--calibrate", "recording"};
    // Extra arguments follow the folder, as in --calibrate recording --rpm-group 1.
    args.insert(args.end(), extra.begin(), extra.end());
    return test::run_process(VELODIAL_CHECK_BINARY, args, dir_);
  }

  std::vector<std::string> files() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir_)) {
      names.push_back(entry.path().filename().string());
    }
    // A directory is listed in no particular order, so the names are sorted to be comparable with
    // a fixed list. The listing does not descend: the recording counts as one name.
    std::sort(names.begin(), names.end());
    return names;
  }

  test::ScratchDir scratch_{"calibrate"};
  // Initialised from scratch_, so it must stay declared after it.
  const fs::path dir_ = scratch_.path();
  std::string main_before_;
  std::string dash_before_;
};

// Calibrates on one drive, then checks the written files by reading a different one. The second
// calibration has to come last, since it replaces the files that the earlier checks read.
TEST_F(CalibrateCommand, WritesALayoutThatReadsAnotherDriveAndKeepsTheEarlierFiles) {
  const demo::DemoLayout layout =
      demo::read_demo_layout(fs::path(VELODIAL_DEMO_LAYOUTS_DIR) / "tall_amber.ini");
  record(test::drive(layout, 11, 200, 640, 400));
  const auto result = calibrate();
  ASSERT_EQ(result.exit_status, 0) << result.out << result.err;
  EXPECT_EQ(result.err, "");
  // The 200 is the number given to test::drive() above; index.txt lies in the same folder and is
  // not counted as a picture.
  for (const char* line :
       {"Calibrating from 200 pictures in recording",
        "Kept the earlier dash_reader.ini as dash_reader.ini.before-calibration",
        "Kept the earlier velodial.ini as velodial.ini.before-calibration", "Wrote dash_reader.ini",
        "Wrote velodial.ini", "Wrote calibration-found.png"}) {
    EXPECT_TRUE(has_line(result.out, line)) << line << "\n" << result.out;
  }
  EXPECT_EQ(file_bytes(dir_ / "dash_reader.ini.before-calibration"), dash_before_);
  EXPECT_EQ(file_bytes(dir_ / "velodial.ini.before-calibration"), main_before_);

  // velodial.ini: only the entries of the reference pixels changed.
  const std::string main_after = file_bytes(dir_ / "velodial.ini");
  const std::string header = "[Cockpit detection]\n";
  // The first byte after the header line. Everything before it, the header included, must be
  // identical byte for byte.
  const std::size_t at = main_before_.find(header) + header.size();
  EXPECT_EQ(main_after.substr(0, at), main_before_.substr(0, at));
  // Compared from the end, because the entries in between may change the length of the file.
  EXPECT_EQ(main_after.substr(main_after.size() - std::string(kAfter).size()), kAfter);
  // Entry lines are passed over, as calibration may replace them. Comment lines must still be
  // found, at whatever position.
  for (const std::string& line : lines_of(main_before_.substr(at))) {
    if (line.empty() || line[0] == '#') {
      EXPECT_NE(main_after.find(line), std::string::npos) << line;
    }
  }
  // Searches the whole text, so the name may not remain in a comment either.
  EXPECT_EQ(main_after.find("badge_cyan"), std::string::npos) << main_after;

  // Both files read another drive, at another window size, exactly.
  const DashboardLayout found = read_ini_to_numbers_and_rollbar(dir_ / "dash_reader.ini");
  const CockpitPixels reference = read_cockpit_pixels(dir_ / "velodial.ini");
  // The truth comes from the layout that drew the pictures, not from anything calibration wrote.
  const DashboardLayout truth = demo::reader_layout(layout);
  const test::Session other = test::drive(layout, 12, 80, 1024, 768);
  for (std::size_t i = 0; i < other.captures.size(); ++i) {
    const NormalizedFrame frame = crop_black_borders_with_coords(other.captures[i]).first;
    const bool cockpit = other.states[i].view == demo::View::cockpit;
    // Checked both ways: a cockpit frame must be recognised and a frame of another view refused.
    // Only cockpit frames are then read.
    EXPECT_EQ(is_in_cockpit_view(frame, reference), cockpit) << i;
    if (cockpit) {
      // Readings are compared rather than coordinates, so calibration may settle on other points
      // than the demo's as long as they read the same.
      EXPECT_EQ(read_dashboard(frame, found), read_dashboard(frame, truth)) << i;
    }
  }

  // The picture of what was found: a cockpit frame with the marks' colours
  // on the points the written files name, each reference pixel left visible
  // inside its circle.
  const QImage found_picture(QString::fromStdString((dir_ / kCalibrationFoundPicture).string()));
  ASSERT_FALSE(found_picture.isNull());
  // The points below are used as pixel positions without scaling, so the checks depend on this
  // exact size.
  EXPECT_EQ(found_picture.size(), QSize(1280, 960));
  const auto colour_at = [&](int x, int y) {
    const QRgb c = found_picture.pixel(x, y);
    return Rgb{static_cast<std::uint8_t>(qRed(c)), static_cast<std::uint8_t>(qGreen(c)),
               static_cast<std::uint8_t>(qBlue(c))};
  };
  struct Mark {
    const char* what;
    Point at;
    Rgb colour;
  };
  // The first and last of a series are sampled where possible, so a layout shifted or cut short at
  // either end shows up.
  std::vector<Mark> marks = {
      {"rpm thousands, a", found.digit_probes.front().at("a"), kDigitMark},
      {"gear, g", found.digit_probes.back().at("g"), kDigitMark},
      {"knob 1", found.boostxy.front(), kKnobMark},
      {"knob 9", found.boostxy.back(), kKnobMark},
      {"front bar, first cell",
       {static_cast<int>(bar_sample_x(found, 0)), found.f_rollbar_y},
       kBarMark},
      {"brake bar, last cell", {static_cast<int>(bar_sample_x(found, 7)), found.brake_y}, kBarMark},
  };
  // Each reference pixel gives two checks: its own colour at the centre, and the circle's colour
  // one radius to the right on the same row.
  for (const auto& [at, colour] : reference) {
    const Rgb own{static_cast<std::uint8_t>(colour[0]), static_cast<std::uint8_t>(colour[1]),
                  static_cast<std::uint8_t>(colour[2])};
    marks.push_back({"reference pixel", at, own});
    marks.push_back({"reference circle", {at.x + kReferenceCircleRadius, at.y}, kReferenceMark});
  }
  for (const Mark& m : marks) {
    EXPECT_EQ(colour_at(m.at.x, m.at.y), m.colour) << m.what << " at " << m.at.x << "," << m.at.y;
  }

  // Again: the first backups stay as they are, the new ones get other names.
  const std::string first_dash_backup = file_bytes(dir_ / "dash_reader.ini.before-calibration");
  // This run starts from the files the first one wrote, so those are what it has to back up.
  const auto again = calibrate();
  ASSERT_EQ(again.exit_status, 0) << again.out << again.err;
  EXPECT_EQ(file_bytes(dir_ / "dash_reader.ini.before-calibration"), first_dash_backup);
  std::size_t stamped = 0;
  for (const std::string& name : files()) {
    // Matches at the start of the name only. The hyphen at the end leaves out the first backup,
    // which has no suffix.
    if (name.rfind("dash_reader.ini.before-calibration-", 0) != 0) continue;
    ++stamped;
    EXPECT_TRUE(has_line(again.out, "Kept the earlier dash_reader.ini as " + name)) << again.out;
    // The backup holds the first run's result and dash_reader.ini the second's. They are equal
    // only if the same recording gives the same file each time.
    EXPECT_EQ(file_bytes(dir_ / name), file_bytes(dir_ / "dash_reader.ini"));
  }
  // Without this count, the loop would pass when no second backup was made at all.
  EXPECT_EQ(stamped, 1U);
}

TEST_F(CalibrateCommand, WritesNothingWhenThePicturesCannotSettleTheDashboard) {
  // The picture of an earlier calibration stays as it was, too.
  scratch_.write(kCalibrationFoundPicture, "an earlier picture");
  // In sorted order, as files() returns them. A backup left behind would add a name and fail the
  // comparison.
  const std::vector<std::string> before = {kCalibrationFoundPicture, "dash_reader.ini", "recording",
                                           "velodial.ini"};
  for (const test::UnsettledDrive& c : test::unsettled_drives()) {
    SCOPED_TRACE(c.name);
    // Clears the previous round's pictures, so that each drive is judged on its own.
    fs::remove_all(dir_ / "recording");
    record(test::drive(demo::default_demo_layout(), 5, 200, 640, 400, c.drive));
    const auto result = calibrate();
    EXPECT_EQ(result.exit_status, 1) << result.out << result.err;
    EXPECT_TRUE(has_line(result.out, "Cannot calibrate from these pictures:")) << result.out;
    // The reason must start a line of its own, indented by two spaces; what follows it is left
    // open.
    EXPECT_NE(result.out.find("\n  " + c.says), std::string::npos) << result.out;
    EXPECT_TRUE(has_line(result.out, "Nothing was written.")) << result.out;
    EXPECT_EQ(files(), before);
    EXPECT_EQ(file_bytes(dir_ / "dash_reader.ini"), dash_before_);
    EXPECT_EQ(file_bytes(dir_ / "velodial.ini"), main_before_);
    EXPECT_EQ(file_bytes(dir_ / kCalibrationFoundPicture), "an earlier picture");
  }
  // The driver settles the last one.
  const auto told = calibrate({"--rpm-group", "1"});
  EXPECT_EQ(told.exit_status, 0) << told.out << told.err;
  EXPECT_TRUE(has_line(told.out, "Engine speed and fuel told apart by --rpm-group")) << told.out;
}

TEST_F(CalibrateCommand, RefusesWhatItCannotUse) {
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string err;
  };
  // Only this folder is created. No recording exists in this test, so the second case also shows
  // that the option's value is refused before the missing folder is reported.
  fs::create_directories(dir_ / "empty");
  // Status 1 stands for pictures that cannot be used, 2 for a command line that cannot.
  const Case cases[] = {
      {{"--calibrate", "empty"},
       1,
       "No PNG pictures in empty: record a session or save screenshots with Ctrl+S first. "
       "Nothing was written."},
      {{"--calibrate", "recording", "--rpm-group", "3"},
       2,
       "velodial_check: --rpm-group takes 1 or 2, not \"3\" (see velodial_check --help)"},
  };
  for (const Case& c : cases) {
    const auto result = test::run_process(VELODIAL_CHECK_BINARY, c.args, dir_);
    EXPECT_EQ(result.exit_status, c.status) << result.out << result.err;
    // The whole of the error output is compared, so one extra line would fail the case.
    EXPECT_EQ(lines_of(result.err), std::vector<std::string>{c.err});
  }
  EXPECT_EQ(file_bytes(dir_ / "velodial.ini"), main_before_);
}

}  // namespace
}  // namespace velodial
