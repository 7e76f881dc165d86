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
#include <chrono>
#include <filesystem>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "core/image.h"
#include "core/image_processing.h"
#include "dos_game.h"
#include "program_lines.h"
#include "tools/demo/demo_frame.h"
#include "win32_program_test.h"

namespace velodial::test {
namespace {

namespace fs = std::filesystem;

// The shifter keys of the default velodial.ini.
constexpr WORD kGear2Key = 'G';
constexpr WORD kGear5Key = 'U';

// What the emulator said, started without a console: it writes that into
// stdout.txt in its own folder. Complete once it has ended.
std::vector<std::string> emulator_messages(const DosGame& game) {
  return lines_of_file(game.home() / "stdout.txt");
}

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

class RealDosbox : public WindowsProgramTest, public ::testing::WithParamInterface<DosboxCase> {
 protected:
  void SetUp() override {
    WindowsProgramTest::SetUp();
    if (HasFatalFailure()) return;
    dosbox_exe_ = env_path("VELODIAL_E2E_DOSBOX");
    const fs::path indycar_com = env_path("VELODIAL_E2E_INDYCAR");
    ASSERT_TRUE(fs::exists(dosbox_exe_)) << "VELODIAL_E2E_DOSBOX must name dosbox.exe";
    ASSERT_TRUE(fs::exists(indycar_com)) << "VELODIAL_E2E_INDYCAR must name INDYCAR.COM";
    game_ = std::make_unique<DosGame>(work_, GetParam().output, indycar_com);
  }

  void TearDown() override {
    // The emulator ends first, by its handle, whatever happened in the test:
    // then what it said is complete.
    dosbox_.reset();
    if (HasFailure() && game_) {
      std::cerr << "--- the emulator said:\n";
      for (const std::string& line : emulator_messages(*game_)) std::cerr << line << "\n";
      std::cerr << "--- the DOS game's log:\n";
      for (const std::string& line : game_->log()) std::cerr << line << "\n";
    }
    WindowsProgramTest::TearDown();
    game_.reset();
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
    ASSERT_TRUE(game_->wait_for_log("ready", kStartTimeout))
        << "the DOS game did not start; the emulator "
        << (dosbox_->running() ? "runs" : "has ended") << ", its windows:" << [&] {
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

  // Presses Ctrl+S until Velodial reads the game in `gear`: the readings are
  // the game's values and, where the output keeps the picture exact, the
  // calibration picture is the emulator's normalized picture. Empty then;
  // what was wrong the last time otherwise.
  std::string reads(int gear) {
    const Image picture = game_->client_picture(gear);
    return screenshot_shows(GetParam().exact_picture ? &picture : nullptr,
                            dos_game_readings_line(gear));
  }

  // Holds the shifter key `key` until the game has logged `last`; the shift
  // lines logged meanwhile.
  std::vector<std::string> hold_gear_key(WORD key, const std::string& last) {
    return game_->hold_gear_key([&](bool down) { send_key(key, down); }, last, kEventTimeout);
  }

  fs::path dosbox_exe_;
  std::unique_ptr<DosGame> game_;
  std::unique_ptr<ChildProcess> dosbox_;
  HWND dosbox_window_ = nullptr;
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
  const CropBox box = find_crop_box(game_->client_picture(kDosGameStartGear));
  EXPECT_EQ(box.right - box.left, 640);
  EXPECT_EQ(box.bottom - box.top, 400);
  ASSERT_TRUE(wait_overlay_shown(dosbox_window_));
  // By the release's own settings: the frame of the emulator's window is the
  // system's, and Wine's differs from Windows 10's.
  EXPECT_TRUE(wait_overlay_at(expected_overlay_rect(
      dosbox_window_, box, int_setting(dir_ / "velodial.ini", "x_adjustment"))));

  // What Velodial reads is what the emulator shows: the calibration picture
  // is the emulator's normalized picture, the readings the game's values.
  EXPECT_EQ(reads(kDosGameStartGear), "");

  // Not the in-car view: hidden, and shown again back in the car.
  std::size_t said = game_->log().size();
  tap('V');
  ASSERT_TRUE(game_->wait_for_log("view chase", kEventTimeout, said));
  EXPECT_TRUE(poll_until([&] { return !overlay_shown(); }, kEventTimeout)) << "still shown";
  said = game_->log().size();
  tap('V');
  ASSERT_TRUE(game_->wait_for_log("view cockpit", kEventTimeout, said));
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
  tap(VK_ESCAPE);
  EXPECT_EQ(dosbox_->wait_exit(kStartTimeout), std::optional<DWORD>(0))
      << "the emulator did not end with the game";
  EXPECT_TRUE(velodial.wait_for_line(kEndingLine, kEventTimeout));
  EXPECT_EQ(velodial.wait_exit(kStartTimeout), std::optional<DWORD>(0));
  EXPECT_EQ(velodial.count_out(kDetectedLine), 1u);
  EXPECT_EQ(velodial.count_out(kEndingLine), 1u);

  // Really the output asked for: the emulator says when it falls back to its
  // plain surface.
  for (const std::string& line : emulator_messages(*game_)) {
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
}  // namespace velodial::test
