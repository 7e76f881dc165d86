/*
 * Prepares a folder that the DOS game runs from in the emulator, then follows the game through the
 * log it writes there. Construction draws one picture per gear and a chase view, writes them
 * beside the game and saves the settings; add_session() adds numbered pictures and settings of its
 * own. The client-picture methods rebuild, from the same stored pictures, what the emulator's
 * window should show, so a test can compare the two. The log is read afresh from disk at each
 * query, and no position in it is kept between calls.
 */
#include "dos_game.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <stdexcept>

#include "poll.h"
#include "program_lines.h"
#include "tools/dosgame/dosbox_settings.h"

namespace velodial::test {

namespace fs = std::filesystem;

// These values and the text of dos_game_readings_line() must change together: 1860 hundredths of
// fuel here is the 18.60 there.
demo::DemoState dos_game_dashboard(int gear) {
  return {.rpm = 8250,
          .boost = 47,
          .temp = 203,
          .fuel_hundredths = 1860,
          .mph = 94,
          .gear = gear,
          .front_rollbar = 0,
          .rear_rollbar = 7,
          .brake = 3,
          .knob = 4};
}

std::string dos_game_readings_line(int gear) {
  return "Readings: rpm 8250, boost 47, temp 203, fuel 18.60, mph 94, gear " +
         std::to_string(gear) + ", f_rollbar 0, r_rollbar 7, brake 3, boost_knob 4";
}

namespace {

void write_conf(const fs::path& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  // Closing first flushes the buffered text, so that a failed write shows in the check below.
  out.close();
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

}  // namespace

std::vector<std::string> lines_of_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::vector<std::string> lines;
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  return lines;
}

// Needs a `root` without an earlier game in it: copy_file throws when INDYCAR.COM is already
// there.
DosGame::DosGame(const fs::path& root, const std::string& output, const fs::path& indycar_com,
                 const demo::DemoLayout& layout)
    : drive_(root / "drive"), home_(root / "dosbox"), output_(output), layout_(layout) {
  fs::create_directories(drive_);
  fs::create_directories(home_);
  for (int gear = 0; gear <= 6; ++gear) {
    Image picture;
    demo::render_picture(dos_game_dashboard(gear), layout, picture);
    gear_pictures_[static_cast<std::size_t>(gear)] = pictures_.add(picture);
    pictures_.write(gear_pictures_[static_cast<std::size_t>(gear)],
                    drive_ / ("G" + std::to_string(gear) + ".PIC"));
  }
  demo::DemoState chase = dos_game_dashboard(kDosGameStartGear);
  chase.view = demo::View::chase;
  Image picture;
  demo::render_picture(chase, layout, picture);
  pictures_.write(pictures_.add(picture), drive_ / "CHASE.PIC");
  fs::copy_file(indycar_com, drive_ / "INDYCAR.COM");
  write_conf(conf(), dosgame::dosbox_conf(output, drive_, std::to_string(kDosGameStartGear)));
}

std::vector<demo::SessionStep> DosGame::add_session(std::uint64_t seed) {
  const std::vector<demo::SessionStep> steps = demo::session_steps(seed);
  // File names carry three digits, 000 to 999. With a step 1000 the subtraction below, 3 - 4 in an
  // unsigned type, would wrap round.
  if (steps.size() > 1000)
    throw std::runtime_error("a session of the game has 1000 pictures at most");
  // Starts the pictures over, since session_client_picture() looks them up by the step's number
  // alone.
  session_pictures_ = {};
  for (std::size_t i = 0; i < steps.size(); ++i) {
    Image picture;
    demo::render_picture(steps[i].state, layout_, picture);
    std::string number = std::to_string(i);
    // Step 7 gets two zeros and becomes S007.PIC.
    number.insert(0, 3 - number.size(), '0');
    session_pictures_.write(session_pictures_.add(picture), drive_ / ("S" + number + ".PIC"));
  }
  write_conf(session_conf(), dosgame::dosbox_conf(output_, drive_, "S"));
  return steps;
}

namespace {

// The emulator's client area, 640 x 400: the picture as the VGA shows it,
// doubled.
Image client_of(const Image& shown) {
  Image client;
  demo::compose_window(shown, 640, 400, client);
  return client;
}

}  // namespace

// A gear outside 0 to 6 throws std::out_of_range; a negative one turns into a huge index first.
Image DosGame::client_picture(int gear) const {
  return client_of(pictures_.shown(gear_pictures_.at(static_cast<std::size_t>(gear))));
}

Image DosGame::session_client_picture(std::size_t step) const {
  return client_of(session_pictures_.shown(step));
}

std::vector<std::string> DosGame::log() const { return lines_of_file(drive_ / "INDYCAR.LOG"); }

bool DosGame::wait_for_log(const std::string& line, std::chrono::steady_clock::duration timeout,
                           std::size_t from) const {
  return poll_until(
      [&] {
        const std::vector<std::string> lines = log();
        // A `from` beyond the end is cut to the log's length, so the search is empty and polling
        // goes on.
        return std::find(lines.begin() + static_cast<std::ptrdiff_t>(std::min(from, lines.size())),
                         lines.end(), line) != lines.end();
      },
      timeout, std::chrono::milliseconds(20));
}

std::vector<std::string> DosGame::hold_gear_key(const std::function<void(bool down)>& press,
                                                const std::string& last,
                                                std::chrono::steady_clock::duration timeout) const {
  // Taken before the press, so that an equal line from an earlier shift cannot end the wait.
  const std::size_t from = log().size();
  press(true);
  const bool reached = wait_for_log(last, timeout, from);
  // Many of the listener's passes, each of which could send a shift.
  const std::size_t logged = log().size();
  // Ends early once another line arrives; the result is not needed, as the lines returned below
  // include it.
  poll_until([&] { return log().size() > logged; }, std::chrono::seconds(1));
  press(false);
  // Checked only after the key is let go, and without leaving the function, so a timeout still
  // returns the lines logged.
  EXPECT_TRUE(reached) << "the game never logged \"" << last << "\"";
  return shift_lines(log(), from);
}

}  // namespace velodial::test
