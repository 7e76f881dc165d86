#include <QApplication>
#include <QTimer>
#include <exception>
#include <filesystem>

#include "app/desktop_loss.h"
#include "app/overlay_handler.h"
#include "app/settings_reloader.h"
#include "app/toolkit/toolkit.h"
#include "core/cockpit_pixels.h"
#include "core/console.h"
#include "core/game_state.h"
#include "core/startup.h"
#include "platform/platform.h"

namespace {

// The run phase: everything from the game state to the event loop. Start-up
// problems arrive here as exceptions and end the process with status 1.
int run(int argc, char** argv, const std::filesystem::path& dir, velodial::StartupResult& startup) {
  using namespace velodial;
  try {
    GameState gs;
    CockpitDetection detection = read_cockpit_detection(dir / "velodial.ini");

    std::string error;
    Platform platform = open_platform(error);
    if (!platform.windows || !platform.keyboard) {
      say_error(error);
      return 1;
    }

    OverlayHandler handler(gs, detection.pixels, startup.config, startup.layout, platform, dir,
                           system_clock(), system_sleeper());
    handler.set_reference_labels(detection.labels);
    prepare_toolkit();
    QApplication app(argc, argv);
    end_when_desktop_lost_under_qt();
    // Declared after the application, so it runs before the application goes,
    // also when the start-up fails from here on.
    struct OverlayRelease {
      OverlayHandler& handler;
      ~OverlayRelease() { handler.release_overlay(); }
    } overlay_release{handler};
    handler.setup_overlay(app);
    // Edits of the layout, the reference pixels and the overlay's settings
    // apply while the run goes on.
    SettingsReloader reloader(handler, startup.config, std::move(detection), dir);

    const long long loop_ms = startup.config.get_int("General", "loop_ms");
    if (loop_ms <= 0) startup.config.fail("General", "loop_ms", "must be at least 1 millisecond");
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&handler] { handler.update_loop(); });
    timer.start(static_cast<int>(loop_ms));

    say("Velodial has finished loading, now waiting for ICR2 to start");
    return app.exec();
  } catch (const velodial::MissingOverlaySettings&) {
    // Already announced, with "Configuration file not found!".
    return 1;
  } catch (const std::exception& e) {
    say_error(e.what());
    return 1;
  }
}

}  // namespace

int main(int argc, char** argv) {
  // Velodial's files are those of the directory it is started in. Should the
  // directory be gone, the bare names still make the messages say which file.
  std::error_code ec;
  const std::filesystem::path dir = std::filesystem::current_path(ec);
  auto startup = velodial::run_startup(dir);
  if (!startup) return 1;
  return run(argc, argv, dir, *startup);
}
