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

DosGame::DosGame(const fs::path& root, const std::string& output, const fs::path& indycar_com,
                 const demo::DemoLayout& layout)
    : drive_(root / "drive"), home_(root / "dosbox") {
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
  std::ofstream conf_file(conf(), std::ios::binary);
  conf_file << dosgame::dosbox_conf(output, drive_, kDosGameStartGear);
  if (!conf_file) throw std::runtime_error("cannot write " + conf().string());
}

Image DosGame::client_picture(int gear) const {
  Image client;
  demo::compose_window(pictures_.shown(gear_pictures_.at(static_cast<std::size_t>(gear))), 640, 400,
                       client);
  return client;
}

std::vector<std::string> DosGame::log() const { return lines_of_file(drive_ / "INDYCAR.LOG"); }

bool DosGame::wait_for_log(const std::string& line, std::chrono::steady_clock::duration timeout,
                           std::size_t from) const {
  return poll_until(
      [&] {
        const std::vector<std::string> lines = log();
        return std::find(lines.begin() + static_cast<std::ptrdiff_t>(std::min(from, lines.size())),
                         lines.end(), line) != lines.end();
      },
      timeout, std::chrono::milliseconds(20));
}

std::vector<std::string> DosGame::hold_gear_key(const std::function<void(bool down)>& press,
                                                const std::string& last,
                                                std::chrono::steady_clock::duration timeout) const {
  const std::size_t from = log().size();
  press(true);
  const bool reached = wait_for_log(last, timeout, from);
  // Many of the listener's passes, each of which could send a shift.
  const std::size_t logged = log().size();
  poll_until([&] { return log().size() > logged; }, std::chrono::seconds(1));
  press(false);
  EXPECT_TRUE(reached) << "the game never logged \"" << last << "\"";
  return shift_lines(log(), from);
}

}  // namespace velodial::test
