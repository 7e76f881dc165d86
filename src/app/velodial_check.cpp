// velodial_check PICTURE: the calibration check without the game. Reads the
// settings the way Velodial does, reads a saved picture of the game the way a
// capture is read, and tells what Velodial would make of it.

#include <QImage>
#include <QImageReader>
#include <QString>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/calibrate_command.h"
#include "app/calibration_pictures.h"
#include "app/png_file.h"
#include "app/replay.h"
#include "core/calibration.h"
#include "core/command_line.h"
#include "core/console.h"
#include "core/image_processing.h"
#include "core/startup.h"

namespace {

using namespace velodial;

constexpr char kProgram[] = "velodial_check";

// The adjacent literals join into one string and fputs adds no line end, so each line carries its
// own \n.
constexpr char kHelp[] =
    "Usage: velodial_check PICTURE\n"
    "       velodial_check --calibrate FOLDER [--rpm-group N] [--speed-group N]\n"
    "       velodial_check --replay FOLDER\n"
    "\n"
    "Checks Velodial's calibration against a saved picture of the game, without the game\n"
    "running. Run it in the directory that holds dash_reader.ini and velodial.ini.\n"
    "\n"
    "PICTURE is screenshot-unmarked.png (saved by Ctrl+S while Velodial runs) or any\n"
    "capture of the game window's inside; black borders around the game's picture are\n"
    "cut away and the picture is stretched to the 1280 x 960 frame, as Velodial does.\n"
    "The marked screenshot.png cannot serve: its red marks sit on the sample points.\n"
    "\n"
    "It prints:\n"
    "  - whether the picture counts as the cockpit view, with every reference pixel of\n"
    "    [Cockpit detection] in velodial.ini: where it is, the colour seen, the colour\n"
    "    expected;\n"
    "  - the readings of the dashboard, as the overlay would show them;\n"
    "  - every digit place whose lit segments form no numeral (it reads 0): those are\n"
    "    the sample points to move in dash_reader.ini.\n"
    "It writes check.png: the frame with every digit sample point painted red.\n"
    "\n"
    "--calibrate FOLDER finds the dashboard from the pictures in FOLDER alone (a\n"
    "recording, or screenshot-unmarked.png files of several moments): every LCD digit,\n"
    "the bar graphs, the boost knob and reference pixels of the cockpit view. Record\n"
    "while driving, shifting, changing both rollbars, the brake bias and the knob\n"
    "through all nine positions, and switching to another view and back. It prints\n"
    "what it found; when all was found it writes dash_reader.ini and the\n"
    "[Cockpit detection] section of velodial.ini (every other line kept), keeping\n"
    "each earlier file beside it under a name it prints. When the pictures cannot\n"
    "settle something it says what and how to get it, and writes nothing.\n"
    "--rpm-group N says which of the two four-digit numbers (1 or 2, in reading\n"
    "order) is the engine speed, --speed-group N which three-digit one is the road\n"
    "speed, where the pictures cannot tell.\n"
    "--replay FOLDER reads every picture of a recording (a folder under recordings/,\n"
    "made by velodial --record or the record hotkey) with the settings files of the\n"
    "current directory, as the live run read them. It prints a line per picture with\n"
    "the cockpit-view verdict and the readings, marks with \"-- reads differently\"\n"
    "every picture these settings read otherwise than the recording says the run did,\n"
    "and ends with a summary.\n"
    "\n"
    "Options: --help (-h) shows this text, --version the version; a PICTURE whose name\n"
    "starts with \"-\" goes after \"--\".\n"
    "\n"
    "Exit status: 0 when the check ran, 1 on a settings error, a picture that cannot\n"
    "be read or written, or no PICTURE given; 2 on an unknown option.\n";

// `dir` is the settings directory: the one the check was started in. The
// settings are read as Velodial's start-up reads them, and a problem ends
// the check with a StartupError there too.
int check(const std::filesystem::path& dir, const char* picture_path) {
  // The settings come first, so a problem in them ends the check before the picture is opened.
  const StartupResult startup = run_startup(dir, Banner::left_out);

  // A QImageReader rather than QImage's own loading, because it can say why a read failed. The
  // name comes from argv, in the system's local 8-bit encoding.
  QImageReader reader(QString::fromLocal8Bit(picture_path));
  const QImage loaded = reader.read();
  if (loaded.isNull()) {
    say_error(std::string("Could not read the picture ") + picture_path + ": " +
              reader.errorString().toStdString());
    return 1;
  }
  const Image capture = from_qimage(loaded);
  // The box is told in the capture's coordinates; the reference pixels and sample points below are
  // coordinates of the frame.
  const auto [frame, box] = crop_black_borders_with_coords(capture);
  say(std::string("Picture ") + picture_path + ": " + std::to_string(capture.width()) + " x " +
      std::to_string(capture.height()) + ", the game's picture at " + box_text(box));

  const CockpitDetection& detection = startup.detection;
  // The verdict does not stop the check: the pixel lines, the readings and check.png follow also
  // when the frame is not recognized as the cockpit.
  say(describe_cockpit_view(frame, detection.pixels, detection.labels));
  for (const std::string& line : describe_reference_pixels(frame, detection)) say(line);
  say_readings(frame, startup.layout);

  // Marked last and in an Image of its own, since the red marks sit on the very points the
  // readings are sampled from.
  Image marked = frame.materialize();
  plot_lcd_locations(marked, startup.layout);
  // A failed write gives status 1 although the verdict and the readings are already printed.
  return save_picture(marked, dir, "check.png", "Marked picture saved as check.png") ? 0 : 1;
}

}  // namespace

// Parsing only fills the variables below; afterwards one mode is picked, in the order help,
// version, replay, calibration, picture. An argument that parsing refuses therefore ends the
// program even beside a help request, as in "--help --rpm-group 3".
int main(int argc, char** argv) {
  bool help = false;
  bool version = false;
  std::vector<std::string> pictures;
  // An optional, so that a missing --calibrate differs from one given an empty folder name;
  // `replay` works the same way.
  std::optional<std::string> calibrate;
  // Filled by the two group options and handed to run_calibration alone.
  velodial::CalibrationOptions calibration;
  // Compares the text instead of converting it, so "01", "+1" and an empty value are refused along
  // with "3". The option's name is passed in so that one check serves both options and the message
  // names the right one.
  auto group = [](std::string_view name, std::string_view value) {
    if (value != "1" && value != "2") {
      throw velodial::CommandLineError(std::string(name) + " takes 1 or 2, not \"" +
                                       std::string(value) + "\"");
    }
    return value == "1" ? 1 : 2;
  };
  std::optional<std::string> replay;
  try {
    velodial::parse_command_line(
        std::vector<std::string>(argv + 1, argv + argc),
        {
            {{"--help", "-h"}, false, [&](auto, auto) { help = true; }},
            {{"--version"}, false, [&](auto, auto) { version = true; }},
            {{"--calibrate"}, true, [&](auto, std::string_view v) { calibrate = std::string(v); }},
            {{"--rpm-group"},
             true,
             [&](std::string_view n, std::string_view v) { calibration.rpm_group = group(n, v); }},
            {{"--speed-group"},
             true,
             [&](std::string_view n, std::string_view v) {
               calibration.speed_group = group(n, v);
             }},
            {{"--replay"}, true, [&](auto, auto folder) { replay = std::string(folder); }},
        },
        [&](std::string_view picture) { pictures.emplace_back(picture); });
  } catch (const velodial::CommandLineError& e) {
    velodial::say_error(velodial::command_line_error_line(kProgram, e));
    return velodial::kCommandLineErrorStatus;
  }
  // Answered before the modes are checked against each other, so help and version also work beside
  // a combination that is refused below.
  if (help) {
    std::fputs(kHelp, stdout);
    std::fflush(stdout);
    return 0;
  }
  if (version) {
    velodial::say(velodial::version_line(kProgram));
    return 0;
  }
  // Ends with 1, as a missing or surplus PICTURE does below; kCommandLineErrorStatus is kept for
  // what parsing itself refuses.
  if (replay && calibrate) {
    velodial::say_error("--replay and --calibrate go one at a time (velodial_check --help)");
    return 1;
  }
  // With a PICTURE beside --replay this block is skipped, and the next test answers with the usage
  // line.
  if (replay && pictures.empty()) {
    try {
      std::error_code ec;
      return velodial::replay_recording(std::filesystem::current_path(ec), *replay);
    } catch (const velodial::StartupError& e) {
      velodial::say_startup_error(e);
      return 1;
    }
  }
  // Past this test there is either --calibrate or exactly one PICTURE, which pictures.front()
  // below relies on. No picture, two pictures, or one beside --replay all end here.
  if (!calibrate && (pictures.size() != 1 || replay)) {
    velodial::say_error("Usage: velodial_check PICTURE (velodial_check --help explains it)");
    return 1;
  }
  try {
    // With an error code passed in, current_path returns an empty path when the directory cannot
    // be found, where the other overload would throw. The code itself is not looked at.
    std::error_code ec;
    if (calibrate) {
      // The test above lets any number of pictures through when --calibrate is given, so they are
      // refused here.
      if (!pictures.empty()) {
        velodial::say_error("--calibrate takes a FOLDER and no PICTURE (velodial_check --help)");
        return 1;
      }
      return velodial::run_calibration(std::filesystem::current_path(ec), *calibrate, calibration);
    }
    return check(std::filesystem::current_path(ec), pictures.front().c_str());
  } catch (const velodial::StartupError& e) {
    velodial::say_startup_error(e);
    return 1;
  } catch (const std::exception& e) {
    // Other standard exceptions from a calibration or a check become a message and status 1
    // instead of ending the process through std::terminate.
    velodial::say_error(e.what());
    return 1;
  }
}
