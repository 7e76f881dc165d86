#pragma once

// Our own DOS stand-in game (tools/dosgame) as the end-to-end tests run it in
// the real emulator, on every platform: it shows the demo's dashboard in VGA
// mode 13h with values the test chooses and logs the shift keys it receives.

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "core/image.h"
#include "tools/demo/demo_frame.h"
#include "tools/demo/demo_session.h"
#include "tools/dosgame/vga_picture.h"

namespace velodial::test {

// The H-shifter's first target while no shifter key is held: a running
// listener leaves the game there.
inline constexpr int kDosGameStartGear = 1;

// The dashboard the game shows in every gear. Values with zeros and blanks
// among their digits, a fuel figure with both decimals, bars at their ends.
demo::DemoState dos_game_dashboard(int gear);
// Velodial's readings line for that dashboard.
std::string dos_game_readings_line(int gear);

// The game's folder, mounted as the emulator's drive C: INDYCAR.COM, its
// pictures (the in-car view in each gear, the chase view) and the log it
// writes; and a home of the emulator's own beside it, with its settings.
// Both are made below `root`.
class DosGame {
 public:
  // The dashboard is drawn in `layout` (the bundled demo's by default).
  DosGame(const std::filesystem::path& root, const std::string& output,
          const std::filesystem::path& indycar_com,
          const demo::DemoLayout& layout = demo::default_demo_layout());

  // The emulator's settings file, outside the game's drive.
  std::filesystem::path conf() const { return home_ / "dosbox.conf"; }

  // Writes the pictures of the demo's session `seed` in the game's layout,
  // which the game plays one after another when the emulator starts with
  // session_conf(); the steps they show.
  std::vector<demo::SessionStep> add_session(std::uint64_t seed);
  std::filesystem::path session_conf() const { return home_ / "session.conf"; }
  // The emulator's client area showing step `step` of that session.
  Image session_client_picture(std::size_t step) const;
  // The emulator's own folder: it keeps its settings and key mapping there.
  const std::filesystem::path& home() const { return home_; }

  // The emulator's client area in `gear`, 640 x 400: the picture as the VGA
  // shows it, doubled.
  Image client_picture(int gear) const;

  // The game's log so far, line by line.
  std::vector<std::string> log() const;
  // Waits until the log holds `line` at index `from` or later.
  bool wait_for_log(const std::string& line, std::chrono::steady_clock::duration timeout,
                    std::size_t from = 0) const;

  // Holds a shifter key, which `press` presses (true) and lets go (false),
  // until the game has logged `last`, and a while longer, in which the game
  // must receive nothing more; the shift lines logged meanwhile.
  std::vector<std::string> hold_gear_key(const std::function<void(bool down)>& press,
                                         const std::string& last,
                                         std::chrono::steady_clock::duration timeout) const;

 private:
  std::filesystem::path drive_;
  std::filesystem::path home_;
  std::string output_;
  demo::DemoLayout layout_;
  dosgame::VgaPictures pictures_;
  // A palette of their own: the session's track views need colours of
  // their own, and every file carries its palette anyway.
  dosgame::VgaPictures session_pictures_;
  std::array<std::size_t, 7> gear_pictures_{};
};

// The lines of a text file, without their line ends (LF or CR LF); none
// when it cannot be read.
std::vector<std::string> lines_of_file(const std::filesystem::path& path);

}  // namespace velodial::test
