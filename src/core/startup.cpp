/*
 * Checks and reads the dashboard layout file, prints the banner if asked, then does the same for
 * the main settings file and takes the reference pixels from it. The order matters, since each
 * step prints or throws before the next begins. A missing file throws a told error, which
 * say_startup_error then passes over in silence.
 */
#include "core/startup.h"

#include <string>

#include "core/console.h"
#include "core/settings_files.h"
#include "core/version.h"

namespace velodial {

void say_startup_error(const StartupError& error) {
  if (!error.is_told()) say_error(error.what());
}

StartupResult run_startup(const std::filesystem::path& dir, Banner banner) {
  // The layout comes first, before the banner, so that a driver who starts
  // in the wrong directory sees only that.
  if (!announce_settings_file("Looking for dashboard reader config file at: ",
                              dir / kDashReaderFile)) {
    throw StartupError::told();
  }
  DashboardLayout layout = read_ini_to_numbers_and_rollbar(dir / kDashReaderFile);

  if (banner == Banner::shown) {
    say(std::string("ICR2 cockpit overlay script started - v") + velodial_version());
    say("Configurations can be edited in velodial.ini, overlay.ini and dash_reader.ini");
    say("Leave this program running in the background when you run ICR2 in DOSBox");
    say("Once you are in ICR2:");
    say("   Ctrl-S to take a screenshot with LCD reading points.");
    say("   Ctrl-L to lock the DOSBox window location (prevents errors in black tunnels)");
  }

  if (!announce_settings_file("Loading config file at: ", dir / kMainSettingsFile)) {
    throw StartupError::told();
  }
  // Messages about this file use its bare name, while the path with `dir` is only for opening it.
  SettingsFile config = SettingsFile::load(dir / kMainSettingsFile, kMainSettingsFile);
  CockpitDetection detection = read_cockpit_detection(dir / kMainSettingsFile);
  return StartupResult{std::move(layout), std::move(config), std::move(detection)};
}

}  // namespace velodial
