#include <QApplication>
#include <QTimer>
#include <exception>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/config_init.h"
#include "app/desktop_loss.h"
#include "app/overlay_handler.h"
#include "app/settings_reloader.h"
#include "app/toolkit/toolkit.h"
#include "core/clock.h"
#include "core/command_line.h"
#include "core/console.h"
#include "core/game_state.h"
#include "core/startup.h"
#include "platform/platform.h"

namespace {

using namespace velodial;

constexpr char kProgram[] = "velodial";

const std::vector<std::string> kUsage = {
    "Usage: velodial",
    "       velodial --record",
    "       velodial --calibrate",
    "       velodial --init [FOLDER]",
    "",
    "Draws a high-resolution cockpit over ICR2 running in DOSBox and turns six keys into",
    "an H-pattern shifter. Start it in a folder that holds its settings files",
    "(velodial.ini, dash_reader.ini, overlay.ini) and the pictures and sound they name,",
    "then start the game: Velodial waits for the game's window, shows the cockpit while",
    "the game is in front in the in-car view, and ends when the game's window closes.",
    "",
    "  --record         record the game's pictures and what Velodial read from them,",
    "                   from start to end, into a new folder under recordings/",
    "  --calibrate      find the dashboard while you drive: Velodial lists what to do,",
    "                   records it, and at Ctrl+D or the run's end writes dash_reader.ini",
    "                   and [Cockpit detection] from the recording",
    "  --init [FOLDER]  copy the default configuration into FOLDER (the current folder",
    "                   when none is given; made if missing), keeping every file that",
    "                   is there already, and say how to start Velodial there",
    "  --help, -h       show this text and end",
    "  --version        show the version and end",
    "",
    "While the game runs: Ctrl+S saves screenshot.png with the LCD sample points marked,",
    "Ctrl+L pins the overlay's position (dark scenes), Ctrl+R starts and stops a",
    "recording, Ctrl+D starts and ends a calibration drive.",
    "",
    "Exit status: 0 when the run ends with the game, or when --init has copied what was",
    "missing; 1 on a settings problem, or when --init cannot write into a folder; 2 on a",
    "command line it cannot run with.",
};

struct Command {
  enum class Action { run, help, version, init };
  Action action = Action::run;
  std::optional<std::string> init_folder;
  bool record = false;
  bool calibrate = false;
};

Command read_command_line(const std::vector<std::string>& args) {
  Command command;
  bool help = false;
  bool version = false;
  bool init = false;
  parse_command_line(
      args,
      {
          {{"--help", "-h"}, false, [&](auto, auto) { help = true; }},
          {{"--version"}, false, [&](auto, auto) { version = true; }},
          {{"--init"}, false, [&](auto, auto) { init = true; }},
          {{"--record"}, false, [&](auto, auto) { command.record = true; }},
          {{"--calibrate"}, false, [&](auto, auto) { command.calibrate = true; }},
      },
      [&](std::string_view folder) {
        if (!init) throw CommandLineError("unexpected argument \"" + std::string(folder) + "\"");
        if (command.init_folder) throw CommandLineError("--init takes one folder");
        if (folder.empty()) throw CommandLineError("--init needs a folder name, not \"\"");
        command.init_folder = std::string(folder);
      });
  // Both record from the start; a calibration's recording is its own.
  if (command.record && command.calibrate) {
    throw CommandLineError("--record and --calibrate go one at a time");
  }
  command.action = help      ? Command::Action::help
                   : version ? Command::Action::version
                   : init    ? Command::Action::init
                             : Command::Action::run;
  return command;
}

// The game's windows and the keyboard, or a start-up error naming what the
// desktop lacks.
Platform open_desktop() { return open_platform(); }

// The application object, made once the toolkit is prepared; from then on a
// lost desktop ends the run, whichever of Qt's connections or ours notices.
// `argc` must outlive the application.
std::unique_ptr<QApplication> open_application(int& argc, char** argv) {
  auto app = std::make_unique<QApplication>(argc, argv);
  end_when_desktop_lost_under_qt();
  return app;
}

int read_loop_ms(const SettingsFile& config) {
  const long long loop_ms = config.get_int("General", "loop_ms");
  if (loop_ms <= 0) config.fail("General", "loop_ms", "must be at least 1 millisecond");
  return static_cast<int>(loop_ms);
}

// The start-up steps in the order a driver sees them, then the event loop.
// A problem on the way ends the start-up with a StartupError.
int run(int& argc, char** argv, const std::filesystem::path& dir, const Command& command) {
  // The toolkit's environment is set while this is the only thread: the
  // mixer's and the keyboard's threads read the environment as they start,
  // and a variable set meanwhile can move it away under them.
  prepare_toolkit();
  StartupResult startup = run_startup(dir);
  GameState gs;
  Platform platform = open_desktop();

  OverlayHandler handler(gs, startup.detection.pixels, startup.config, startup.layout, platform,
                         dir, system_clock(), system_sleeper());
  handler.set_reference_labels(startup.detection.labels);
  const std::unique_ptr<QApplication> app = open_application(argc, argv);
  // Declared after the application, so it runs before the application goes,
  // also when the start-up fails from here on.
  struct OverlayRelease {
    OverlayHandler& handler;
    ~OverlayRelease() { handler.release_overlay(); }
  } overlay_release{handler};
  handler.setup_overlay(*app);
  // Edits of the layout, the reference pixels and the overlay's settings
  // apply while the run goes on.
  SettingsReloader reloader(handler, startup.config, std::move(startup.detection), dir);

  QTimer timer;
  QObject::connect(&timer, &QTimer::timeout, [&handler] { handler.update_loop(); });
  timer.start(read_loop_ms(startup.config));
  if (command.record) handler.start_recording();
  if (command.calibrate) handler.start_calibration();

  say("Velodial has finished loading, now waiting for ICR2 to start");
  const int status = app->exec();
  // A calibration still recording at the run's end calibrates from what it has.
  handler.finish_calibration();
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  Command command;
  try {
    command = read_command_line(std::vector<std::string>(argv + 1, argv + argc));
  } catch (const CommandLineError& e) {
    say_error(command_line_error_line(kProgram, e));
    return kCommandLineErrorStatus;
  }
  switch (command.action) {
    case Command::Action::help:
      say_lines(kUsage);
      return 0;
    case Command::Action::version:
      say(version_line(kProgram));
      return 0;
    case Command::Action::init:
      return run_init(command.init_folder, argc > 0 ? argv[0] : kProgram);
    case Command::Action::run:
      break;
  }

  // Velodial's files are those of the directory it is started in. Should the
  // directory be gone, the bare names still make the messages say which file.
  std::error_code ec;
  const std::filesystem::path dir = std::filesystem::current_path(ec);
  int status = 1;
  try {
    status = run(argc, argv, dir, command);
  } catch (const StartupError& e) {
    say_startup_error(e);
  } catch (const std::exception& e) {
    // Nothing else is expected here; still, the driver is told why.
    say_error(e.what());
  }
  // Everything of Velodial's has ended and said its last line here.
  return end_process(status);
}
