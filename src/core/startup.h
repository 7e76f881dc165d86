#pragma once

#include <filesystem>
#include <optional>

#include "core/dashboard_reader.h"
#include "core/settings.h"

namespace velodial {

// What the start-up phase leaves for the run: the dashboard layout and the
// main settings.
struct StartupResult {
  DashboardLayout layout;
  SettingsFile config;
};

// The start-up phase, in the settings directory `dir`: loads
// "dash_reader.ini", prints the banner, loads "velodial.ini". Every message is
// printed here; returns nothing when the start-up must end with status 1.
std::optional<StartupResult> run_startup(const std::filesystem::path& dir);

}  // namespace velodial
