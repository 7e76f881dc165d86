#pragma once

#include <filesystem>

#include "core/cockpit_pixels.h"
#include "core/dashboard_reader.h"
#include "core/settings.h"
#include "core/startup_error.h"

namespace velodial {

// What the start-up phase leaves for the run: the dashboard layout, the main
// settings and the reference pixels of the cockpit-view test.
struct StartupResult {
  DashboardLayout layout;
  SettingsFile config;
  CockpitDetection detection;
};

// Velodial greets the driver between the two files; the offline check,
// which only reads them, does not.
enum class Banner { shown, left_out };

// The start-up phase, in the settings directory `dir`: loads
// "dash_reader.ini", prints the banner, loads "velodial.ini" and reads its
// reference pixels. Throws StartupError when the start-up must end with
// status 1.
StartupResult run_startup(const std::filesystem::path& dir, Banner banner = Banner::shown);

}  // namespace velodial
