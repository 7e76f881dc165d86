#pragma once

#include <filesystem>

#include "core/dashboard_reader.h"
#include "core/settings.h"
#include "core/startup_error.h"

namespace velodial {

// What the start-up phase leaves for the run: the dashboard layout and the
// main settings.
struct StartupResult {
  DashboardLayout layout;
  SettingsFile config;
};

// The start-up phase, in the settings directory `dir`: loads
// "dash_reader.ini", prints the banner, loads "velodial.ini". Throws
// StartupError when the start-up must end with status 1.
StartupResult run_startup(const std::filesystem::path& dir);

}  // namespace velodial
