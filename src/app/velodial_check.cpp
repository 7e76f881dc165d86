// velodial_check PICTURE: the calibration check without the game. Reads the
// settings the way Velodial does, reads a saved picture of the game the way a
// capture is read, and tells what Velodial would make of it.

#include <QImage>
#include <QImageReader>
#include <QString>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "app/png_file.h"
#include "core/calibration.h"
#include "core/cockpit_pixels.h"
#include "core/command_line.h"
#include "core/console.h"
#include "core/dashboard_reader.h"
#include "core/image_processing.h"
#include "core/settings.h"

namespace {

using namespace velodial;

constexpr char kProgram[] = "velodial_check";

constexpr char kHelp[] =
    "Usage: velodial_check PICTURE\n"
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
    "Options: --help (-h) shows this text, --version the version; a PICTURE whose name\n"
    "starts with \"-\" goes after \"--\".\n"
    "\n"
    "Exit status: 0 when the check ran, 1 on a settings error, a picture that cannot\n"
    "be read or written, or no PICTURE given; 2 on an unknown option.\n";

std::string colour_text(const std::vector<int>& colour) {
  std::string text = "(";
  for (std::size_t i = 0; i < colour.size(); ++i) {
    text += (i > 0 ? ", " : "") + std::to_string(colour[i]);
  }
  return text + ")";
}

// `dir` is the settings directory: the one the check was started in. A
// settings problem ends the check with a StartupError, as it ends Velodial's
// start-up.
int check(const std::filesystem::path& dir, const char* picture_path) {
  if (!announce_settings_file("Looking for dashboard reader config file at: ",
                              dir / "dash_reader.ini")) {
    throw StartupError::told();
  }
  const DashboardLayout layout = read_ini_to_numbers_and_rollbar(dir / "dash_reader.ini");
  if (!announce_settings_file("Loading config file at: ", dir / "velodial.ini")) {
    throw StartupError::told();
  }
  SettingsFile::load(dir / "velodial.ini", "velodial.ini");
  const CockpitDetection detection = read_cockpit_detection(dir / "velodial.ini");

  QImageReader reader(QString::fromLocal8Bit(picture_path));
  const QImage loaded = reader.read();
  if (loaded.isNull()) {
    say_error(std::string("Could not read the picture ") + picture_path + ": " +
              reader.errorString().toStdString());
    return 1;
  }
  const Image capture = from_qimage(loaded);
  const auto [frame, box] = crop_black_borders_with_coords(capture);
  say(std::string("Picture ") + picture_path + ": " + std::to_string(capture.width()) + " x " +
      std::to_string(capture.height()) + ", the game's picture at (" + std::to_string(box.left) +
      ", " + std::to_string(box.top) + ", " + std::to_string(box.right) + ", " +
      std::to_string(box.bottom) + ")");

  if (is_in_cockpit_view(frame, detection.pixels)) {
    say("Cockpit recognized");
  } else {
    const auto mismatch = first_reference_mismatch(frame, detection.pixels, detection.labels);
    say(mismatch ? describe_mismatch(*mismatch) : std::string("Cockpit not recognized"));
  }
  for (const auto& [at, expected] : detection.pixels) {
    const ReferencePixelLabels single_label = {{at, detection.labels.at(at)}};
    const CockpitPixels single = {{at, expected}};
    const Rgb seen = frame.pixel(at.x, at.y);
    const bool close = is_in_cockpit_view(frame, single);
    say("  " + detection.labels.at(at) + " at (" + std::to_string(at.x) + ", " +
        std::to_string(at.y) + ") is " + colour_text({seen.r, seen.g, seen.b}) + ", expected " +
        colour_text(expected) + (close ? ": matches" : ": does not match"));
  }

  say(readings_text(read_dashboard(frame, layout)));
  for (const UnreadableDigit& digit : unreadable_digits(frame, layout)) {
    say(describe_unreadable_digit(digit, layout));
  }

  Image marked = frame.materialize();
  plot_lcd_locations(marked, layout);
  if (const Result<> saved = save_png(marked, dir / "check.png"); !saved) {
    say_error("Could not save check.png: " + saved.why());
    return 1;
  }
  say("Marked picture saved as check.png");
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  bool help = false;
  bool version = false;
  std::vector<std::string> pictures;
  try {
    velodial::parse_command_line(std::vector<std::string>(argv + 1, argv + argc),
                                 {
                                     {{"--help", "-h"}, false, [&](auto, auto) { help = true; }},
                                     {{"--version"}, false, [&](auto, auto) { version = true; }},
                                 },
                                 [&](std::string_view picture) { pictures.emplace_back(picture); });
  } catch (const velodial::CommandLineError& e) {
    velodial::say_error(velodial::command_line_error_line(kProgram, e));
    return velodial::kCommandLineErrorStatus;
  }
  if (help) {
    std::fputs(kHelp, stdout);
    std::fflush(stdout);
    return 0;
  }
  if (version) {
    velodial::say(velodial::version_line(kProgram));
    return 0;
  }
  if (pictures.size() != 1) {
    velodial::say_error("Usage: velodial_check PICTURE (velodial_check --help explains it)");
    return 1;
  }
  try {
    std::error_code ec;
    return check(std::filesystem::current_path(ec), pictures.front().c_str());
  } catch (const velodial::StartupError& e) {
    velodial::say_startup_error(e);
    return 1;
  } catch (const std::exception& e) {
    velodial::say_error(e.what());
    return 1;
  }
}
