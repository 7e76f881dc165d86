// The calibration loop against the running demo: edits of the layout and of
// the reference pixels picked up while Velodial runs, broken edits reported
// without harm, and the reason the overlay stays hidden said once.

#include <QImage>
#include <algorithm>
#include <fstream>
#include <sstream>

#include "scenario.h"

namespace velodial::e2e {
namespace {

namespace fs = std::filesystem;

using Calibration = E2eTest;

constexpr char kCalmReadings[] =
    "Readings: rpm 6420, boost 52, temp 181, fuel 32.75, mph 187, gear 1, f_rollbar 2, "
    "r_rollbar 5, brake 4, boost_knob 7";

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

std::string replaced(std::string text, const std::string& from, const std::string& to) {
  const auto at = text.find(from);
  if (at == std::string::npos) throw std::runtime_error("no \"" + from + "\" in the file");
  text.replace(at, from.size(), to);
  return text;
}

// The two ways editors save: over the file itself, or into a new file that
// is then renamed over it.
void save_in_place(const fs::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}
void save_by_rename(const fs::path& path, const std::string& text) {
  const fs::path temporary = path.parent_path() / (path.filename().string() + ".swp~");
  std::ofstream(temporary, std::ios::binary | std::ios::trunc) << text;
  fs::rename(temporary, path);
}

// Waits for a line on the error stream from index `from` of all lines on.
bool wait_error_line(const ChildProcess& child, const std::string& text, std::size_t from) {
  return poll_until(
      [&] {
        const auto lines = child.lines();
        return std::any_of(
            lines.begin() + static_cast<std::ptrdiff_t>(std::min(from, lines.size())), lines.end(),
            [&](const OutputLine& l) { return l.error_stream && l.text == text; });
      },
      kEventTimeout);
}

// Standard output lines from index `from` on that start with `prefix`.
std::size_t count_starting(const ChildProcess& child, const std::string& prefix,
                           std::size_t from = 0) {
  const auto lines = child.out_lines();
  const auto first = lines.begin() + static_cast<std::ptrdiff_t>(std::min(from, lines.size()));
  return static_cast<std::size_t>(
      std::count_if(first, lines.end(), [&](const auto& l) { return l.rfind(prefix, 0) == 0; }));
}

TEST_F(Calibration, LayoutEditsApplyWhileRunningAndBrokenOnesChangeNothing) {
  ChildProcess& velodial = start_velodial();
  start_demo(quiet_demo().args());
  ASSERT_TRUE(wait_overlay_shown());
  EXPECT_EQ(readings_now(velodial, desk_), kCalmReadings);

  const fs::path layout = config_.dir() / "dash_reader.ini";
  const std::string good = read_file(layout);

  // A broken edit: the start-up's own message, and the run goes on reading
  // with the layout it had.
  std::size_t said = velodial.lines().size();
  save_in_place(layout, replaced(good, "[Rollbar]", "[rollbar]"));
  ASSERT_TRUE(wait_error_line(velodial, "Rollbar section is missing in the INI file.", said))
      << velodial.transcript();
  EXPECT_EQ(readings_now(velodial, desk_), kCalmReadings);
  EXPECT_TRUE(overlay_shown());

  // Saved by rename: the thousands of 6420 show a 6 (all but b); sampling d
  // on b's unlit spot leaves a, c, e, f, g, which is no numeral.
  said = velodial.out_lines().size();
  save_by_rename(layout, replaced(good, "d = 56,744", "d = 68,700"));
  ASSERT_TRUE(velodial.wait_for_line("Reloaded dash_reader.ini", kEventTimeout, said))
      << velodial.transcript();
  said = velodial.out_lines().size();
  EXPECT_EQ(readings_now(velodial, desk_),
            "Readings: rpm 420, boost 52, temp 181, fuel 32.75, mph 187, gear 1, f_rollbar 2, "
            "r_rollbar 5, brake 4, boost_knob 7");
  EXPECT_TRUE(velodial.wait_for_line(
      "Digit 0 (rpm thousands, section [Rpm thousands]): segments a, c, e, f, g lit: no numeral",
      kEventTimeout, said));

  // Put right in place again: the readings follow.
  said = velodial.out_lines().size();
  save_in_place(layout, good);
  ASSERT_TRUE(velodial.wait_for_line("Reloaded dash_reader.ini", kEventTimeout, said));
  EXPECT_EQ(readings_now(velodial, desk_), kCalmReadings);
  EXPECT_EQ(velodial.count_out("Reloaded dash_reader.ini"), 2u);
  EXPECT_FALSE(velodial.exited());
}

TEST_F(Calibration, AWrongReferencePixelIsExplainedOnceAndHidesTheOverlay) {
  ChildProcess& velodial = start_velodial();
  start_demo(quiet_demo().args());
  ASSERT_TRUE(wait_overlay_shown());

  const fs::path settings = config_.dir() / "velodial.ini";
  const std::string good = read_file(settings);
  const std::string badge = "badge_magenta = 590, 914, 214, 38, 160";
  // The game's first frames, drawn while its window appears, may already
  // have been reported: count from here.
  const std::size_t before_edit = velodial.out_lines().size();
  save_by_rename(settings, replaced(good, badge, "badge_magenta = 590, 914, 1, 2, 3"));
  ASSERT_TRUE(velodial.wait_for_line("Reloaded the Cockpit detection section of velodial.ini",
                                     kEventTimeout));
  ASSERT_TRUE(velodial.wait_for_line(
      "Cockpit not recognized: badge_magenta at (590, 914) is (214, 38, 160), expected (1, 2, 3)",
      kEventTimeout))
      << velodial.transcript();
  ASSERT_TRUE(wait_overlay_hidden());
  // Many frame cycles later, still one line.
  poll_until([] { return false; }, milliseconds(600));
  EXPECT_EQ(count_starting(velodial, "Cockpit not recognized", before_edit), 1u);
  EXPECT_FALSE(overlay_shown());

  save_in_place(settings, good);
  ASSERT_TRUE(velodial.wait_for_line("Cockpit recognized", kEventTimeout, before_edit))
      << velodial.transcript();
  EXPECT_TRUE(wait_overlay_shown());

  // A key that is read only at start-up: said once that it needs a restart.
  const std::string restart =
      "velodial.ini: changes outside [Cockpit detection] take effect when Velodial is restarted";
  config_.set("Overlay positioning", "x_adjustment", "5");
  ASSERT_TRUE(velodial.wait_for_line(restart, kEventTimeout));
  save_in_place(settings, read_file(settings) + "\n# a remark\n");
  EXPECT_TRUE(wait_overlay_shown());
  poll_until([] { return false; }, milliseconds(600));
  EXPECT_EQ(velodial.count_out(restart), 1u);
  EXPECT_EQ(count_starting(velodial, "Reloaded the Cockpit"), 2u);
}

}  // namespace
}  // namespace velodial::e2e
