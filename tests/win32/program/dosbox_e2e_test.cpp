// velodial.exe over the real emulator for Windows: DOSBox 0.74 (built by
// scripts/windows-dosbox.sh) runs our own DOS stand-in game (tools/dosgame),
// which shows the demo's dashboard in VGA mode 13h with values the test
// chooses and logs the shift keys it receives. Velodial must find the
// emulator's window, sit over its picture, read the values the emulator
// shows, shift the game's gears through the real keyboard and end when the
// emulator closes; with each of the emulator's outputs that work here.
//
// Velodial runs from the folder named by VELODIAL_E2E_DIR (the unpacked
// release), the emulator is VELODIAL_E2E_DOSBOX and the game
// VELODIAL_E2E_INDYCAR (INDYCAR.COM).

#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "../../support/screenshot_difference.h"
#include "child_process.h"
#include "core/dashboard_reader.h"
#include "core/image.h"
#include "core/image_processing.h"
#include "desktop.h"
#include "tools/demo/demo_frame.h"
#include "tools/dosgame/dosbox_settings.h"
#include "tools/dosgame/vga_picture.h"

namespace velodial::windows_e2e {
namespace {

namespace fs = std::filesystem;
using std::chrono::milliseconds;
using std::chrono::seconds;

// The H-shifter's first target while no shifter key is held: a running
// listener leaves the game there.
constexpr int kStartGear = 1;

// The shifter keys of the default velodial.ini.
constexpr WORD kGear2Key = 'G';
constexpr WORD kGear5Key = 'U';

// The dashboard the game shows in every gear. Values with zeros and blanks
// among their digits, a fuel figure with both decimals, bars at their ends.
demo::DemoState dashboard(int gear) {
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

std::string readings_line(int gear) {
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

// The game's folder, mounted as the emulator's drive C: INDYCAR.COM, its
// pictures (the in-car view in each gear, the chase view) and the log it
// writes; and the emulator's own folder beside it, with its settings and the
// messages it writes (stdout.txt: started without a console, it writes them
// there).
class DosGame {
 public:
  DosGame(const fs::path& root, const std::string& output, const fs::path& indycar_com)
      : drive_(root / "drive"), home_(root / "dosbox") {
    fs::create_directories(drive_);
    fs::create_directories(home_);
    for (int gear = 0; gear <= 6; ++gear) {
      Image picture;
      demo::render_picture(dashboard(gear), picture);
      gear_pictures_[static_cast<std::size_t>(gear)] = pictures_.add(picture);
      pictures_.write(gear_pictures_[static_cast<std::size_t>(gear)],
                      drive_ / ("G" + std::to_string(gear) + ".PIC"));
    }
    demo::DemoState chase = dashboard(kStartGear);
    chase.view = demo::View::chase;
    Image picture;
    demo::render_picture(chase, picture);
    pictures_.write(pictures_.add(picture), drive_ / "CHASE.PIC");
    fs::copy_file(indycar_com, drive_ / "INDYCAR.COM");
    std::ofstream(home_ / "dosbox.conf", std::ios::binary)
        << dosgame::dosbox_conf(output, drive_, kStartGear);
  }

  fs::path conf() const { return home_ / "dosbox.conf"; }
  const fs::path& home() const { return home_; }

  // The emulator's client area in `gear`, 640 x 400: the picture as the VGA
  // shows it, doubled.
  Image client_picture(int gear) const {
    Image client;
    demo::compose_window(pictures_.shown(gear_pictures_.at(static_cast<std::size_t>(gear))), 640,
                         400, client);
    return client;
  }

  std::vector<std::string> log() const { return lines_of_file(drive_ / "INDYCAR.LOG"); }
  // What the emulator said; complete once it has ended.
  std::vector<std::string> emulator_messages() const { return lines_of_file(home_ / "stdout.txt"); }

  // Waits until the log holds `line` at index `from` or later.
  bool wait_for_log(const std::string& line, std::size_t from = 0) const {
    return poll_until(
        [&] {
          const std::vector<std::string> lines = log();
          return std::find(
                     lines.begin() + static_cast<std::ptrdiff_t>(std::min(from, lines.size())),
                     lines.end(), line) != lines.end();
        },
        kEventTimeout);
  }

 private:
  fs::path drive_;
  fs::path home_;
  dosgame::VgaPictures pictures_;
  std::array<std::size_t, 7> gear_pictures_{};
};

struct DosboxCase {
  const char* name;
  const char* output;  // [sdl] output of dosbox.conf
  // A title the test puts on the emulator's window, as another emulator
  // names it; none: DOSBox 0.74's own.
  const char* title = nullptr;
  // Whether the emulator shows the picture's colours exactly. Its overlay
  // output goes through YUV and back, which moves them by a level or two.
  bool exact_picture = true;
  // The emulator's SDL video driver, when not its own choice (DirectDraw).
  const char* sdl_video_driver = nullptr;
};

void PrintTo(const DosboxCase& c, std::ostream* out) { *out << c.name; }

class RealDosbox : public ::testing::TestWithParam<DosboxCase> {
 protected:
  void SetUp() override {
    dir_ = env_path("VELODIAL_E2E_DIR");
    dosbox_exe_ = env_path("VELODIAL_E2E_DOSBOX");
    indycar_com_ = env_path("VELODIAL_E2E_INDYCAR");
    ASSERT_TRUE(fs::exists(dir_ / "velodial.exe"))
        << "VELODIAL_E2E_DIR must name a folder holding velodial.exe";
    ASSERT_TRUE(fs::exists(dosbox_exe_)) << "VELODIAL_E2E_DOSBOX must name dosbox.exe";
    ASSERT_TRUE(fs::exists(indycar_com_)) << "VELODIAL_E2E_INDYCAR must name INDYCAR.COM";
    work_ = fs::temp_directory_path() /
            ("velodial-dosbox-" + std::to_string(GetCurrentProcessId()) + "-" + GetParam().name);
    fs::remove_all(work_);
    fs::create_directories(work_);
    fs::remove(dir_ / "screenshot.png");
    game_ = std::make_unique<DosGame>(work_, GetParam().output, indycar_com_);
  }

  void TearDown() override {
    // The children end here, by their handles, whatever happened in the test:
    // the emulator first, so that what it said is complete.
    dosbox_.reset();
    if (HasFailure()) {
      if (velodial_) {
        std::cerr << "--- velodial said:\n";
        for (const std::string& line : velodial_->out_lines()) std::cerr << line << "\n";
        std::cerr << velodial_->err_text();
      }
      if (game_) {
        std::cerr << "--- the emulator said:\n";
        for (const std::string& line : game_->emulator_messages()) std::cerr << line << "\n";
        std::cerr << "--- the DOS game's log:\n";
        for (const std::string& line : game_->log()) std::cerr << line << "\n";
      }
    }
    velodial_.reset();
    game_.reset();
    std::error_code ignored;
    fs::remove_all(work_, ignored);
    fs::remove(dir_ / "screenshot.png", ignored);
  }

  void start_velodial() {
    velodial_ = std::make_unique<ChildProcess>(dir_ / "velodial.exe", std::vector<std::wstring>{},
                                               dir_, work_ / "velodial");
    ASSERT_TRUE(velodial_->wait_for_line(kReadyLine, kStartTimeout))
        << "velodial.exe did not get ready";
  }

  // Starts the emulator with the game, as a store's shortcut does (without
  // its status console), and waits until the game shows its first picture
  // and the emulator's window with it is in front.
  void start_dosbox() {
    const char* driver = GetParam().sdl_video_driver;
    if (driver != nullptr) SetEnvironmentVariableW(L"SDL_VIDEODRIVER", widen(driver).c_str());
    dosbox_ = std::make_unique<ChildProcess>(
        dosbox_exe_, std::vector<std::wstring>{L"-noconsole", L"-conf", game_->conf().wstring()},
        game_->home(), work_ / "dosbox");
    if (driver != nullptr) SetEnvironmentVariableW(L"SDL_VIDEODRIVER", nullptr);
    // A program's start: Wine's are slow, the more so on a busy machine.
    const bool ready = poll_until(
        [&] {
          const std::vector<std::string> lines = game_->log();
          return std::find(lines.begin(), lines.end(), "ready") != lines.end();
        },
        kStartTimeout);
    ASSERT_TRUE(ready) << "the DOS game did not start; the emulator "
                       << (dosbox_->running() ? "runs" : "has ended") << ", its windows:" <<
        [&] {
          std::string list;
          for (HWND w : windows_of(dosbox_->pid())) {
            RECT client{};
            GetClientRect(w, &client);
            list += " \"" + narrow(title_of(w)) + "\" client " + describe(client) +
                    (IsWindowVisible(w) ? " visible" : " hidden") + ";";
          }
          return list;
        }();
    // The emulator may make a new window when the video mode changes (its
    // OpenGL outputs do): take the one that shows the game's mode.
    const bool shown = poll_until(
        [&] {
          for (HWND w : windows_of(dosbox_->pid())) {
            RECT client{};
            if (IsWindowVisible(w) && GetClientRect(w, &client) && client.right == 640 &&
                client.bottom == 400) {
              dosbox_window_ = w;
              return true;
            }
          }
          return false;
        },
        kEventTimeout);
    ASSERT_TRUE(shown) << "the emulator shows no 640 x 400 window";
    if (GetForegroundWindow() != dosbox_window_) SetForegroundWindow(dosbox_window_);
    ASSERT_TRUE(poll_until([&] { return GetForegroundWindow() == dosbox_window_; }, kEventTimeout))
        << "the emulator's window is not in front";
  }

  static std::string narrow(const std::wstring& s) {
    std::string out;
    for (wchar_t c : s) out.push_back(c < 128 ? static_cast<char>(c) : '?');
    return out;
  }

  std::wstring title_of(HWND w) const {
    wchar_t text[256] = {};
    GetWindowTextW(w, text, 256);
    return text;
  }

  HWND overlay() {
    if (overlay_ == nullptr && velodial_ != nullptr)
      overlay_ = find_window_of(velodial_->pid(), WS_EX_TOPMOST);
    return overlay_;
  }
  bool overlay_shown() {
    const HWND w = overlay();
    return w != nullptr && IsWindowVisible(w);
  }

  // Presses Ctrl+S until Velodial reads the game in `gear` (a tick or two
  // may still show what was there before): the readings are the game's
  // values and, where the output keeps the picture exact, the calibration
  // picture is the emulator's normalized picture. Empty then; what was wrong
  // the last time otherwise.
  std::string reads(int gear) {
    const DashboardLayout layout = read_ini_to_numbers_and_rollbar(dir_ / "dash_reader.ini");
    std::string difference = "no screenshot saved";
    poll_until(
        [&] {
          const std::size_t said = velodial_->out_lines().size();
          chord(VK_CONTROL, 'S');
          if (!velodial_->wait_for_line(kSavedLine, kEventTimeout, said)) return false;
          if (!velodial_->wait_for_line(readings_line(gear), seconds(1), said)) {
            difference = "no line \"" + readings_line(gear) + "\"";
            return false;
          }
          difference = GetParam().exact_picture
                           ? test::screenshot_difference(dir_ / "screenshot.png",
                                                         game_->client_picture(gear), layout)
                           : "";
          return difference.empty();
        },
        kEventTimeout, milliseconds(200));
    return difference;
  }

  // Holds the shifter key `key` until the game has logged `last`, and a
  // while longer, in which the game must receive nothing more; returns the
  // shift lines logged meanwhile.
  std::vector<std::string> hold_gear_key(WORD key, const std::string& last) {
    const std::size_t from = game_->log().size();
    send_key(key, true);
    const bool reached = game_->wait_for_log(last, from);
    // Many of the listener's passes, each of which could send a shift.
    const std::size_t logged = game_->log().size();
    poll_until([&] { return game_->log().size() > logged; }, seconds(1));
    send_key(key, false);
    EXPECT_TRUE(reached) << "the game never logged \"" << last << "\"";
    return shift_lines(game_->log(), from);
  }

  fs::path dir_;
  fs::path dosbox_exe_;
  fs::path indycar_com_;
  fs::path work_;
  std::unique_ptr<DosGame> game_;
  std::unique_ptr<ChildProcess> velodial_;
  std::unique_ptr<ChildProcess> dosbox_;
  HWND dosbox_window_ = nullptr;
  HWND overlay_ = nullptr;
};

TEST_P(RealDosbox, ShowsTheCockpitOverThePictureReadsItShiftsAndEndsWithTheEmulator) {
  const DosboxCase& c = GetParam();
  if (c.title == nullptr) {
    // Waiting first, as a driver starts it: then the emulator and its game.
    start_velodial();
    ASSERT_FALSE(HasFailure());
    start_dosbox();
    ASSERT_FALSE(HasFailure());
    EXPECT_EQ(title_of(dosbox_window_), widen(demo::kWindowTitle));
  } else {
    // Renamed before Velodial looks: it must take the window by its title
    // and its program.
    start_dosbox();
    ASSERT_FALSE(HasFailure());
    SetWindowTextW(dosbox_window_, widen(c.title).c_str());
    start_velodial();
    ASSERT_FALSE(HasFailure());
  }
  ChildProcess& velodial = *velodial_;
  ASSERT_TRUE(velodial.wait_for_line(kDetectedLine, kEventTimeout));

  // Over the picture, exactly: the emulator leaves no border at this size.
  const CropBox box = find_crop_box(game_->client_picture(kStartGear));
  EXPECT_EQ(box.right - box.left, 640);
  EXPECT_EQ(box.bottom - box.top, 400);
  ASSERT_TRUE(poll_until([&] { return overlay_shown(); }, kEventTimeout))
      << "no overlay shown; " << describe_front(dosbox_window_) << "velodial.exe said:\n"
      << velodial.transcript();
  // By the release's own settings: the frame of the emulator's window is the
  // system's, and Wine's differs from Windows 10's.
  const RECT expected = expected_overlay_rect(dosbox_window_, box,
                                              int_setting(dir_ / "velodial.ini", "x_adjustment"));
  RECT at{};
  const bool placed = poll_until(
      [&] {
        GetWindowRect(overlay(), &at);
        return EqualRect(&at, &expected) != 0;
      },
      kEventTimeout);
  EXPECT_TRUE(placed) << "overlay at " << describe(at) << ", expected " << describe(expected);

  // What Velodial reads is what the emulator shows: the calibration picture
  // is the emulator's normalized picture, the readings the game's values.
  EXPECT_EQ(reads(kStartGear), "");

  // Not the in-car view: hidden, and shown again back in the car.
  std::size_t said = game_->log().size();
  send_key('V', true);
  send_key('V', false);
  ASSERT_TRUE(game_->wait_for_log("view chase", said));
  EXPECT_TRUE(poll_until([&] { return !overlay_shown(); }, kEventTimeout)) << "still shown";
  said = game_->log().size();
  send_key('V', true);
  send_key('V', false);
  ASSERT_TRUE(game_->wait_for_log("view cockpit", said));
  ASSERT_TRUE(poll_until([&] { return overlay_shown(); }, kEventTimeout)) << "not shown again";

  // The listener runs and leaves the game in its first target.
  EXPECT_EQ(shift_lines(game_->log()), std::vector<std::string>{});
  // The H-shifter: the fifth gear's key from first sends exactly four
  // shift-ups, the second's from fifth exactly three shift-downs, each
  // stopping where the emulator's dashboard shows the gear.
  EXPECT_EQ(hold_gear_key(kGear5Key, "gear 5"),
            (std::vector<std::string>{"shift up", "gear 2", "shift up", "gear 3", "shift up",
                                      "gear 4", "shift up", "gear 5"}));
  EXPECT_EQ(reads(5), "");
  EXPECT_EQ(hold_gear_key(kGear2Key, "gear 2"),
            (std::vector<std::string>{"shift down", "gear 4", "shift down", "gear 3", "shift down",
                                      "gear 2"}));
  EXPECT_EQ(reads(2), "");

  if (c.title != nullptr) {
    EXPECT_EQ(title_of(dosbox_window_), widen(c.title)) << "the emulator renamed its window";
  }

  // Esc leaves the game; the emulator's autoexec then closes it, and the run
  // ends with it.
  send_key(VK_ESCAPE, true);
  send_key(VK_ESCAPE, false);
  EXPECT_EQ(dosbox_->wait_exit(kStartTimeout), std::optional<DWORD>(0))
      << "the emulator did not end with the game";
  EXPECT_TRUE(velodial.wait_for_line(kEndingLine, kEventTimeout));
  EXPECT_EQ(velodial.wait_exit(kStartTimeout), std::optional<DWORD>(0));
  EXPECT_EQ(velodial.count_out(kDetectedLine), 1u);
  EXPECT_EQ(velodial.count_out(kEndingLine), 1u);

  // Really the output asked for: the emulator says when it falls back to its
  // plain surface.
  for (const std::string& line : game_->emulator_messages()) {
    EXPECT_EQ(line.find("back to"), std::string::npos) << line;
    EXPECT_EQ(line.find("Failed"), std::string::npos) << line;
  }
}

// The outputs of DOSBox 0.74 for Windows, as they run under Wine. With ddraw
// the emulator cannot get a DirectDraw surface here and says "Failed to create
// ddraw surface, back to normal surface.": that output is left out. Its
// OpenGL outputs run with SDL's GDI driver: with its own choice, DirectDraw,
// Wine's DirectDraw (itself drawn with OpenGL) and the emulator's OpenGL set
// the window's pixel format in turn, without end, and the game never starts.
INSTANTIATE_TEST_SUITE_P(
    Dosbox, RealDosbox,
    ::testing::Values(DosboxCase{"surface", "surface"},
                      DosboxCase{"overlay", "overlay", nullptr, false},
                      DosboxCase{"opengl", "opengl", nullptr, true, "windib"},
                      DosboxCase{"openglnb", "openglnb", nullptr, true, "windib"},
                      // DOSBox Staging names its window after the program alone.
                      DosboxCase{"staging_title", "surface",
                                 "INDYCAR.EXE - 3000 cycles/ms - to capture the mouse press "
                                 "Ctrl+F10"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace velodial::windows_e2e
