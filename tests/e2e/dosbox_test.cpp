// Velodial over the real emulator: DOSBox 0.74 runs our own DOS stand-in
// game (tools/dosgame), which shows the demo's dashboard in VGA mode 13h with
// values the test chooses and logs the shift keys it receives. Velodial must
// find the emulator's window, sit over its picture, read the values the
// emulator shows, shift the game's gears through the real keyboard and end
// when the emulator closes; with both of the emulator's usual outputs.

#include <algorithm>
#include <fstream>
#include <iostream>

#include "app/png_file.h"
#include "dos_game.h"
#include "scenario.h"

namespace velodial::e2e {
namespace {

namespace fs = std::filesystem;
using test::DosGame;
using test::kDosGameStartGear;

struct DosboxCase {
  const char* name;
  const char* output;  // [sdl] output of dosbox.conf
  // A title the test puts on the emulator's window, as another emulator
  // names it; none: DOSBox 0.74's own.
  const char* title = nullptr;
};

void PrintTo(const DosboxCase& c, std::ostream* out) { *out << c.name; }

class RealDosbox : public E2eTest, public ::testing::WithParamInterface<DosboxCase> {
 protected:
  void TearDown() override {
    if (HasFailure() && game_) {
      std::cerr << "--- the DOS game's log ---\n";
      for (const std::string& line : game_->log()) std::cerr << line << "\n";
    }
    E2eTest::TearDown();
  }

  // Starts the emulator with the game (with its settings `conf`, the game's
  // usual ones without), waits until the game shows its first picture and
  // the emulator's window is active. The emulator is the test's "game"
  // child: it is ended after Velodial, also on failure.
  void start_dosbox(std::optional<fs::path> conf = std::nullopt) {
    const std::size_t logged = game_->log().size();
    demo_ = std::make_unique<ChildProcess>(
        "dosbox", VELODIAL_DOSBOX_BINARY,
        std::vector<std::string>{"-conf", conf.value_or(game_->conf()).string()}, game_->home(),
        Environment{{"HOME", game_->home().string()},
                    {"SDL_AUDIODRIVER", "dummy"},
                    {"SDL_VIDEODRIVER", "x11"}});
    // The emulator's start, and its own start of the DOS program: a program
    // start, which a busy machine slows down.
    if (!game_->wait_for_log("ready", kStartTimeout, logged)) {
      throw std::runtime_error("the DOS game did not start\n" + demo_->transcript());
    }
    // The emulator may make a new window when the video mode changes (its
    // OpenGL outputs do): take the one that shows the game's mode.
    std::optional<Window> window;
    const bool shown = poll_until(
        [&] {
          window = desk_.client_of_pid(demo_->pid());
          if (!window || !desk_.is_viewable(*window)) return false;
          const std::optional<Rect> r = desk_.client_rect(*window);
          return r && r->width == 640 && r->height == 400;
        },
        kEventTimeout);
    if (!shown) {
      throw std::runtime_error("the emulator shows no 640 x 400 window; " +
                               (window ? desk_.describe(*window) : std::string("none at all")));
    }
    demo_window_ = *window;
    if (desk_.active_window() != demo_window_) desk_.activate(demo_window_);
    if (!wait_active(demo_window_)) throw std::runtime_error("the emulator's window is not active");
  }

  // Presses Ctrl+S until the calibration picture shows the game in `gear`
  // (a tick or two may still show what was there before); the difference
  // seen last otherwise.
  std::string screenshot_shows(int gear) {
    const DashboardLayout layout =
        read_ini_to_numbers_and_rollbar(config_.dir() / "dash_reader.ini");
    std::string difference = "no screenshot saved";
    poll_until(
        [&] {
          const std::size_t said = velodial_->out_lines().size();
          desk_.chord({"Control_L", "s"});
          if (!velodial_->wait_for_line(kSavedLine, kEventTimeout, said)) return false;
          difference = screenshot_difference(config_.dir() / "screenshot.png",
                                             game_->client_picture(gear), layout);
          return difference.empty();
        },
        kEventTimeout, milliseconds(200));
    return difference;
  }

  // Holds the shifter key of `gear` until the game has logged `last`; the
  // shift lines logged meanwhile.
  std::vector<std::string> hold_gear_key(int gear, const std::string& last) {
    const std::string key =
        config_.get("Gear shifting", "shifter_gear" + std::to_string(gear) + "_key");
    return game_->hold_gear_key([&](bool down) { desk_.key(key, down); }, last, kEventTimeout);
  }

  // The game's folder and the emulator's own, made by DosGame.
  test::ScratchDir game_root_{"dosgame"};
  std::unique_ptr<DosGame> game_;
};

// The same emulator, in one plain run.
class RealDosboxLayout : public RealDosbox {
  // Not parameterized: GetParam is never called.
 protected:
  // Velodial and the game in its usual mode: Velodial reads the game's
  // values exactly in the first gear and, shifted up there with the
  // H-shifter, in `gear`; Esc then ends the game, the emulator and Velodial.
  void reads_the_game_up_to(int gear) {
    start_velodial();
    start_dosbox();
    ChildProcess& velodial = *velodial_;
    ASSERT_TRUE(velodial.wait_for_line(kDetectedLine, kEventTimeout));
    ASSERT_TRUE(wait_overlay_shown());
    EXPECT_EQ(screenshot_shows(kDosGameStartGear), "");
    EXPECT_TRUE(
        velodial.wait_for_line(test::dos_game_readings_line(kDosGameStartGear), kEventTimeout))
        << velodial.transcript();
    std::vector<std::string> shifts;
    for (int g = kDosGameStartGear + 1; g <= gear; ++g) {
      shifts.push_back("shift up");
      shifts.push_back("gear " + std::to_string(g));
    }
    EXPECT_EQ(hold_gear_key(gear, "gear " + std::to_string(gear)), shifts);
    EXPECT_EQ(screenshot_shows(gear), "");
    EXPECT_TRUE(velodial.wait_for_line(test::dos_game_readings_line(gear), kEventTimeout))
        << velodial.transcript();
    desk_.tap("Escape");
    EXPECT_EQ(demo_->wait_exit(kStartTimeout), 0) << "the emulator did not end with the game";
    ASSERT_TRUE(velodial.wait_for_line(kEndingLine, kEventTimeout));
    EXPECT_EQ(velodial.wait_exit(kStartTimeout), 0);
  }
};

TEST_P(RealDosbox, ShowsTheCockpitOverThePictureReadsItShiftsAndEndsWithTheEmulator) {
  const DosboxCase& c = GetParam();
  game_ = std::make_unique<DosGame>(game_root_.path(), c.output, VELODIAL_INDYCAR_COM);

  if (c.title == nullptr) {
    // Waiting first, as a driver starts it: then the emulator and its game.
    start_velodial();
    start_dosbox();
    EXPECT_EQ(desk_.title_of(demo_window_), demo::kWindowTitle);
  } else {
    // Renamed before Velodial looks: it must take the window by that title.
    start_dosbox();
    desk_.set_title(demo_window_, c.title);
    start_velodial();
  }
  ChildProcess& velodial = *velodial_;
  ASSERT_TRUE(velodial.wait_for_line(kDetectedLine, kEventTimeout));
  if (std::string(c.output).starts_with("opengl")) {
    // Really through OpenGL (Mesa's software renderer), not a quiet return to
    // the plain surface.
    EXPECT_FALSE(gl_drivers_mapped(demo_->pid()).empty())
        << "the emulator runs without a GL driver";
  }

  // Over the picture, exactly: the emulator leaves no border at this size.
  const CropBox box = find_crop_box(game_->client_picture(kDosGameStartGear));
  EXPECT_EQ(box.width(), 640);
  EXPECT_EQ(box.height(), 400);
  ASSERT_TRUE(wait_overlay_shown());
  const Rect expected = expected_overlay_rect(box);
  EXPECT_TRUE(wait_overlay_at(expected)) << "expected " << to_string(expected) << ", overlay at "
                                         << to_string(overlay_rect().value_or(Rect{}));

  // What Velodial reads is what the emulator shows: the calibration picture
  // is the emulator's normalized picture, the readings the game's values.
  EXPECT_EQ(screenshot_shows(kDosGameStartGear), "");
  EXPECT_TRUE(
      velodial.wait_for_line(test::dos_game_readings_line(kDosGameStartGear), kEventTimeout))
      << velodial.transcript();

  // Not the in-car view: hidden, and shown again back in the car.
  desk_.tap("v");
  ASSERT_TRUE(game_->wait_for_log("view chase", kEventTimeout));
  EXPECT_TRUE(wait_overlay_hidden());
  desk_.tap("v");
  ASSERT_TRUE(game_->wait_for_log("view cockpit", kEventTimeout));
  ASSERT_TRUE(wait_overlay_shown());

  // The listener runs and leaves the game in its first target.
  EXPECT_EQ(test::shift_lines(game_->log()), std::vector<std::string>{});
  // The H-shifter: the fifth gear's key from first sends exactly four
  // shift-ups, the second's from fifth exactly three shift-downs, each
  // stopping where the emulator's dashboard shows the gear.
  EXPECT_EQ(hold_gear_key(5, "gear 5"),
            (std::vector<std::string>{"shift up", "gear 2", "shift up", "gear 3", "shift up",
                                      "gear 4", "shift up", "gear 5"}));
  EXPECT_EQ(screenshot_shows(5), "");
  EXPECT_EQ(hold_gear_key(2, "gear 2"),
            (std::vector<std::string>{"shift down", "gear 4", "shift down", "gear 3", "shift down",
                                      "gear 2"}));
  EXPECT_EQ(screenshot_shows(2), "");

  if (c.title != nullptr) {
    EXPECT_EQ(desk_.title_of(demo_window_), c.title) << "the emulator renamed its window";
  }

  // Esc leaves the game; the emulator's autoexec then closes it, and the run
  // ends with it.
  desk_.tap("Escape");
  EXPECT_EQ(demo_->wait_exit(kStartTimeout), 0) << "the emulator did not end with the game";
  ASSERT_TRUE(velodial.wait_for_line(kEndingLine, kEventTimeout));
  EXPECT_EQ(velodial.wait_exit(kStartTimeout), 0);
  EXPECT_EQ(velodial.count_out(kDetectedLine), 1u);
  EXPECT_EQ(velodial.count_out(kEndingLine), 1u);
}

// The emulator showing the game's dashboard in another layout, read through
// the dash_reader.ini and reference pixels the demo writes for that layout.
TEST_F(RealDosboxLayout, ReadsTheGameInAnotherLayout) {
  const demo::DemoLayout layout = demo::read_demo_layout(
      std::filesystem::path(VELODIAL_SOURCE_DIR) / "tools" / "demo" / "layouts" / "tall_amber.ini");
  {
    std::ofstream out(config_.dir() / "dash_reader.ini", std::ios::binary | std::ios::trunc);
    out << demo::dash_reader_ini_text(layout);
    ASSERT_TRUE(out.good());
  }
  for (const demo::ReferencePixel& p : demo::demo_reference_pixels(layout)) {
    config_.set("Cockpit detection", p.label,
                std::to_string(p.at.x) + ", " + std::to_string(p.at.y) + ", " +
                    std::to_string(p.colour.r) + ", " + std::to_string(p.colour.g) + ", " +
                    std::to_string(p.colour.b));
  }
  game_ = std::make_unique<DosGame>(game_root_.path(), "surface", VELODIAL_INDYCAR_COM, layout);
  reads_the_game_up_to(3);
}

// From nothing but a recording of the emulator: the settings folder starts
// with the bundled dash_reader.ini and reference pixels, which fit another
// dashboard; the game plays a drive in its own layout while Velodial records
// all it captures, velodial_check --calibrate writes the settings from the
// recording, and Velodial then reads the game exactly. The pictures pass the
// game's 6-bit palette and the emulator's scaler on the way.
TEST_F(RealDosboxLayout, CalibratedFromARecordingOfTheGameReadsItExactly) {
  const demo::DemoLayout layout = demo::read_demo_layout(
      std::filesystem::path(VELODIAL_SOURCE_DIR) / "tools" / "demo" / "layouts" / "tall_amber.ini");
  game_ = std::make_unique<DosGame>(game_root_.path(), "surface", VELODIAL_INDYCAR_COM, layout);
  const std::size_t steps = game_->add_session(7).size();
  ASSERT_GT(steps, 50u);

  start_velodial({}, {"--record"});
  start_dosbox(game_->session_conf());
  // A picture every 0.2 s of the emulator's time, which a busy machine
  // stretches.
  ASSERT_TRUE(game_->wait_for_log("session end", seconds(120)));
  desk_.tap("Escape");
  EXPECT_EQ(demo_->wait_exit(kStartTimeout), 0) << "the emulator did not end with the game";
  ASSERT_TRUE(velodial_->wait_for_line(kEndingLine, kEventTimeout));
  ASSERT_EQ(velodial_->wait_exit(kStartTimeout), 0);
  ASSERT_TRUE(velodial_->wait_for_output_end(kEventTimeout));
  const std::vector<std::string> said = velodial_->out_lines();
  const auto line_starting = [&](const std::string& prefix) {
    const auto at = std::find_if(said.begin(), said.end(),
                                 [&](const std::string& l) { return l.rfind(prefix, 0) == 0; });
    return at == said.end() ? std::string() : *at;
  };
  const std::string recording_to = "Recording to ";
  const std::string started = line_starting(recording_to);
  ASSERT_FALSE(started.empty()) << velodial_->transcript();
  // "Recording to recordings/NAME/": the folder, relative to the settings.
  const std::string folder =
      started.substr(recording_to.size(), started.size() - recording_to.size() - 1);
  const std::string stopped = line_starting("Recording stopped: ");
  EXPECT_FALSE(stopped.empty()) << velodial_->transcript();
  const std::string transcript = velodial_->transcript();
  // The bundled settings do not know this dashboard.
  EXPECT_NE(transcript.find("Cockpit not recognized: "), std::string::npos) << transcript;

  // Every picture of the session was shown whole, in its own colours, and
  // recorded as the emulator showed it.
  std::vector<Image> recorded;
  for (const auto& entry : fs::directory_iterator(config_.dir() / folder)) {
    if (entry.path().extension() != ".png") continue;
    const QImage picture(QString::fromStdString(entry.path().string()));
    ASSERT_FALSE(picture.isNull()) << entry.path();
    recorded.push_back(from_qimage(picture));
  }
  std::vector<std::size_t> missing;
  for (std::size_t i = 0; i < steps; ++i) {
    const Image shown = game_->session_client_picture(i);
    if (std::find(recorded.begin(), recorded.end(), shown) == recorded.end()) missing.push_back(i);
  }
  EXPECT_EQ(missing, std::vector<std::size_t>{})
      << "session pictures not in the " << recorded.size() << " recorded";

  const test::ProcessResult calibrated =
      test::run_process(VELODIAL_CHECK_BINARY, {"--calibrate", folder}, config_.dir());
  ASSERT_EQ(calibrated.exit_status, 0)
      << "a session of " << steps << " pictures, " << stopped << "\n"
      << calibrated.out << calibrated.err << "--- the recording run ---\n"
      << transcript;

  // The game as usual, read through the settings just written.
  velodial_.reset();
  demo_.reset();
  overlay_.reset();
  reads_the_game_up_to(4);
}

INSTANTIATE_TEST_SUITE_P(
    Dosbox, RealDosbox,
    ::testing::Values(DosboxCase{"surface", "surface"},
                      // OpenGL without a graphics card: Mesa's software renderer,
                      // without and with the emulator's smoothing (nothing to smooth
                      // when the window is the scaler's size).
                      DosboxCase{"openglnb", "openglnb"}, DosboxCase{"opengl", "opengl"},
                      // DOSBox Staging names its window after the program alone.
                      DosboxCase{"staging_title", "surface",
                                 "INDYCAR.EXE - 3000 cycles/ms - to capture the mouse press "
                                 "Ctrl+F10"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace velodial::e2e
