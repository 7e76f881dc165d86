#pragma once

#include <QFileSystemWatcher>
#include <QTimer>
#include <filesystem>
#include <optional>
#include <string>

#include "app/overlay_handler.h"
#include "core/cockpit_pixels.h"
#include "core/settings.h"

namespace velodial {

// Picks up edits of "dash_reader.ini", of the `Cockpit detection` section of
// "velodial.ini", and of "overlay.ini" and the pictures it names, while
// Velodial runs. A changed file is read and checked completely; only then
// does it replace the settings in use, between two frame cycles (everything
// here runs on the watch thread). A broken file is reported exactly as the
// start-up reports it and the settings in use stay. The other keys of
// "velodial.ini" are read once at start-up; a change to them is only
// reported.
//
// Editors that save by writing a new file and renaming it over the old one
// replace the file under a watch, so the settings directory is watched too
// and the watches are renewed after every change.
class SettingsReloader {
 public:
  // `config` and `detection` are what the run started with; the files are
  // looked at in the settings directory `dir`.
  SettingsReloader(OverlayHandler& handler, const SettingsFile& config, CockpitDetection detection,
                   std::filesystem::path dir);
  SettingsReloader(const SettingsReloader&) = delete;
  SettingsReloader& operator=(const SettingsReloader&) = delete;

  // Compares the files with what is in use and applies or reports what
  // changed. Called a moment after the last change notification settles.
  void check_now();

 private:
  void check_dash_reader();
  void check_main_settings();
  void check_overlay();
  void renew_watches();

  OverlayHandler& handler_;
  const std::filesystem::path dir_;
  QFileSystemWatcher watcher_;
  // Editors write in several steps; act once they are done.
  QTimer settle_;

  // What was last looked at, so that each change is acted on once.
  std::optional<std::string> dash_reader_text_;
  std::optional<std::string> main_settings_text_;
  std::optional<std::string> overlay_signature_;
  CockpitDetection detection_;
  // The keys outside `Cockpit detection` as the run uses them, and as last
  // reported as needing a restart.
  std::string started_other_keys_;
  std::string reported_other_keys_;
};

}  // namespace velodial
