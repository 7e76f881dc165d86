#include <QApplication>
#include <QTimer>
#include <exception>
#include <filesystem>
#include <memory>
#include <string>

#include "app/desktop_loss.h"
#include "app/overlay_handler.h"
#include "app/settings_reloader.h"
#include "app/toolkit/toolkit.h"
#include "core/clock.h"
#include "core/cockpit_pixels.h"
#include "core/console.h"
#include "core/game_state.h"
#include "core/startup.h"
#include "platform/platform.h"

namespace {

using namespace velodial;

// The game's windows and the keyboard, or a start-up error naming what the
// desktop lacks.
Platform open_desktop() { return open_platform(); }

// The application object, made once the toolkit is prepared; from then on a
// lost desktop ends the run, whichever of Qt's connections or ours notices.
// `argc` must outlive the application.
std::unique_ptr<QApplication> open_application(int& argc, char** argv) {
  prepare_toolkit();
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
int run(int& argc, char** argv, const std::filesystem::path& dir) {
  StartupResult startup = run_startup(dir);
  GameState gs;
  CockpitDetection detection = read_cockpit_detection(dir / "velodial.ini");
  Platform platform = open_desktop();

  OverlayHandler handler(gs, detection.pixels, startup.config, startup.layout, platform, dir,
                         system_clock(), system_sleeper());
  handler.set_reference_labels(detection.labels);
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
  SettingsReloader reloader(handler, startup.config, std::move(detection), dir);

  QTimer timer;
  QObject::connect(&timer, &QTimer::timeout, [&handler] { handler.update_loop(); });
  timer.start(read_loop_ms(startup.config));

  say("Velodial has finished loading, now waiting for ICR2 to start");
  return app->exec();
}

}  // namespace

int main(int argc, char** argv) {
  // Velodial's files are those of the directory it is started in. Should the
  // directory be gone, the bare names still make the messages say which file.
  std::error_code ec;
  const std::filesystem::path dir = std::filesystem::current_path(ec);
  try {
    return run(argc, argv, dir);
  } catch (const StartupError& e) {
    say_startup_error(e);
    return 1;
  } catch (const std::exception& e) {
    // Nothing else is expected here; still, the driver is told why.
    say_error(e.what());
    return 1;
  }
}
