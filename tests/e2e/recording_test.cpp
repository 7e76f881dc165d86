// Recordings of the running demo game: `velodial --record` from start to
// end and the record hotkey pressed on the real keyboard keep the game
// window's whole pictures with an index line each, and velodial_check
// replays them as the live run read them, marking what a changed layout
// reads otherwise.

#include <QImage>
#include <algorithm>
#include <fstream>
#include <sstream>

#include "app/png_file.h"
#include "app/recording/recording_index.h"
#include "scenario.h"

namespace velodial::e2e {
namespace {

namespace fs = std::filesystem;
using test::lines_of;
using test::run_process;

using Recording = E2eTest;

constexpr char kCalmReadings[] =
    "Readings: rpm 6420, boost 52, temp 181, fuel 32.75, mph 187, gear 1, f_rollbar 2, "
    "r_rollbar 5, brake 4, boost_knob 7";
constexpr char kRecordingTo[] = "Recording to ";
constexpr char kStopped[] = "Recording stopped: ";

// The first standard output line from `from` on that starts with `prefix`,
// waiting for it.
std::optional<std::string> wait_line_starting(const ChildProcess& child, const std::string& prefix,
                                              std::size_t from = 0) {
  std::optional<std::string> found;
  poll_until(
      [&] {
        const auto lines = child.out_lines();
        for (std::size_t i = from; i < lines.size(); ++i) {
          if (lines[i].rfind(prefix, 0) == 0) {
            found = lines[i];
            return true;
          }
        }
        return false;
      },
      kEventTimeout);
  return found;
}

// "recordings/NAME" of "Recording to recordings/NAME/".
std::string folder_of(const std::string& line) {
  return line.substr(std::strlen(kRecordingTo), line.size() - std::strlen(kRecordingTo) - 1);
}

std::vector<IndexEntry> read_index(const fs::path& folder) {
  std::ifstream in(folder / kRecordingIndexFile);
  std::vector<IndexEntry> entries;
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("#", 0) == 0) continue;
    const std::optional<IndexEntry> entry = parse_index_line(line);
    EXPECT_TRUE(entry.has_value()) << line;
    if (entry) entries.push_back(*entry);
  }
  return entries;
}

std::size_t pictures_in(const fs::path& folder) {
  return static_cast<std::size_t>(
      std::count_if(fs::directory_iterator(folder), fs::directory_iterator(),
                    [](const auto& e) { return e.path().extension() == ".png"; }));
}

// The replay's lines after those of the settings files it read.
std::vector<std::string> replay_lines(const std::string& out) {
  std::vector<std::string> lines = lines_of(out);
  const auto first = std::find_if(lines.begin(), lines.end(), [](const std::string& l) {
    return l.rfind("Looking for ", 0) != 0 && l.rfind("Loading ", 0) != 0;
  });
  return {first, lines.end()};
}

Image read_picture(const fs::path& path) {
  const QImage read(QString::fromStdString(path.string()));
  EXPECT_FALSE(read.isNull()) << path;
  return from_qimage(read);
}

TEST_F(Recording, FromStartToEndTheWholeWindowIsKeptAndReplaysAsItWasRead) {
  ChildProcess& velodial = start_velodial({}, {"--record"});
  const std::optional<std::string> started = wait_line_starting(velodial, kRecordingTo);
  ASSERT_TRUE(started.has_value()) << velodial.transcript();
  const std::string shown = folder_of(*started);
  const fs::path folder = config_.dir() / shown;

  // The cockpit, the chase view and the cockpit again.
  const FrozenDemo demo = quiet_demo();
  ChildProcess& game = start_demo(demo.args());
  ASSERT_TRUE(wait_overlay_shown());
  desk_.tap("v");
  ASSERT_TRUE(game.wait_for_line("view chase", kEventTimeout));
  ASSERT_TRUE(wait_overlay_hidden());
  const std::size_t said = game.out_lines().size();
  desk_.tap("v");
  ASSERT_TRUE(game.wait_for_line("view cockpit", kEventTimeout, said));
  ASSERT_TRUE(wait_overlay_shown());
  desk_.close(demo_window_);
  ASSERT_TRUE(velodial.wait_for_line(kEndingLine, kEventTimeout));
  ASSERT_EQ(velodial.wait_exit(kStartTimeout), 0) << velodial.transcript();
  ASSERT_TRUE(velodial.wait_for_output_end(kEventTimeout));

  const std::vector<IndexEntry> entries = read_index(folder);
  ASSERT_GE(entries.size(), 2u);
  EXPECT_EQ(pictures_in(folder), entries.size());
  const std::optional<std::string> stopped = wait_line_starting(velodial, kStopped);
  ASSERT_TRUE(stopped.has_value()) << velodial.transcript();
  EXPECT_EQ(stopped->rfind(kStopped + std::to_string(entries.size()) + " pictures, ", 0), 0u)
      << *stopped;
  EXPECT_NE(stopped->find(" MB in " + shown + "/"), std::string::npos) << *stopped;

  // Every picture is the game window's whole inside; the cockpit's is the
  // demo's own picture, pixel for pixel, and was read as the demo shows.
  const Image client = demo_client_picture(demo);
  std::size_t in_view = 0;
  std::size_t out_of_view = 0;
  bool cockpit_as_drawn = false;
  for (const IndexEntry& e : entries) {
    SCOPED_TRACE(e.picture);
    const Image picture = read_picture(folder / e.picture);
    EXPECT_EQ(picture.width(), client.width());
    EXPECT_EQ(picture.height(), client.height());
    if (e.in_cockpit_view) {
      ++in_view;
      EXPECT_EQ(e.readings, kCalmReadings);
      EXPECT_EQ(e.box, demo_box(demo));
      cockpit_as_drawn = cockpit_as_drawn || picture == client;
    } else {
      ++out_of_view;
    }
  }
  EXPECT_GE(in_view, 1u);
  EXPECT_GE(out_of_view, 1u);
  EXPECT_TRUE(cockpit_as_drawn);

  // The replay with the same settings reads every picture as the run did.
  const auto replay = [&] {
    return run_process(VELODIAL_CHECK_BINARY, {"--replay", shown}, config_.dir());
  };
  const test::ProcessResult same = replay();
  EXPECT_EQ(same.exit_status, 0) << same.err;
  std::vector<std::string> lines = replay_lines(same.out);
  ASSERT_EQ(lines.size(), entries.size() + 1) << same.out;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const IndexEntry& e = entries[i];
    const std::string line = lines[i];
    EXPECT_EQ(line.rfind(e.picture + " at " + std::to_string(e.ms) + " ms, box ", 0), 0u) << line;
    EXPECT_EQ(line.find("reads differently"), std::string::npos) << line;
    if (e.in_cockpit_view) {
      EXPECT_NE(line.find(": Cockpit recognized; " + std::string(kCalmReadings)), std::string::npos)
          << line;
    } else {
      EXPECT_NE(line.find(": Cockpit not recognized"), std::string::npos) << line;
    }
  }
  EXPECT_NE(lines.back().find(": " + std::to_string(entries.size()) +
                              " read as recorded, 0 read differently"),
            std::string::npos)
      << lines.back();

  // With the thousands of the rpm sampled on a wrong spot, every cockpit
  // picture reads differently, and says what the run read.
  const fs::path layout = config_.dir() / "dash_reader.ini";
  std::ostringstream text;
  text << std::ifstream(layout).rdbuf();
  std::string edited = text.str();
  const auto at = edited.find("d = 56,744");
  ASSERT_NE(at, std::string::npos);
  edited.replace(at, std::strlen("d = 56,744"), "d = 68,700");
  std::ofstream(layout, std::ios::trunc) << edited;
  const test::ProcessResult changed = replay();
  EXPECT_EQ(changed.exit_status, 0) << changed.err;
  lines = replay_lines(changed.out);
  ASSERT_EQ(lines.size(), entries.size() + 1) << changed.out;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const std::string& line = lines[i];
    if (entries[i].in_cockpit_view) {
      EXPECT_NE(line.find("Readings: rpm 420, "), std::string::npos) << line;
      EXPECT_NE(line.find(" -- reads differently; recorded: " + std::string(kCalmReadings)),
                std::string::npos)
          << line;
    } else {
      EXPECT_EQ(line.find("reads differently"), std::string::npos) << line;
    }
  }
  EXPECT_NE(lines.back().find(": " + std::to_string(out_of_view) + " read as recorded, " +
                              std::to_string(in_view) + " read differently"),
            std::string::npos)
      << lines.back();
}

TEST_F(Recording, TheHotkeyStartsAndStopsARecording) {
  ChildProcess& velodial = start_velodial();
  const FrozenDemo demo = quiet_demo();
  start_demo(demo.args());
  ASSERT_TRUE(wait_overlay_shown());
  EXPECT_FALSE(fs::exists(config_.dir() / kRecordingsFolder));

  std::size_t before = velodial.out_lines().size();
  desk_.chord({"Control_L", "r"});
  const std::optional<std::string> started = wait_line_starting(velodial, kRecordingTo, before);
  ASSERT_TRUE(started.has_value()) << velodial.transcript();
  const fs::path folder = config_.dir() / folder_of(*started);
  // The frozen game shows one picture, kept once however many cycles pass.
  ASSERT_TRUE(poll_until([&] { return read_index(folder).size() == 1; }, kEventTimeout));
  poll_until([] { return false; }, milliseconds(300));

  before = velodial.out_lines().size();
  desk_.chord({"Control_L", "r"});
  const std::optional<std::string> stopped = wait_line_starting(velodial, kStopped, before);
  ASSERT_TRUE(stopped.has_value()) << velodial.transcript();
  EXPECT_EQ(stopped->rfind(std::string(kStopped) + "1 picture, ", 0), 0u) << *stopped;
  const std::vector<IndexEntry> entries = read_index(folder);
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(pictures_in(folder), 1u);
  EXPECT_TRUE(entries[0].in_cockpit_view);
  EXPECT_EQ(entries[0].readings, kCalmReadings);
  EXPECT_EQ(read_picture(folder / entries[0].picture), demo_client_picture(demo));
  // The run goes on, the overlay over the game.
  EXPECT_TRUE(overlay_shown());
  EXPECT_FALSE(velodial.exited());
}

}  // namespace
}  // namespace velodial::e2e
