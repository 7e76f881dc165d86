#pragma once

#include <QImage>
#include <array>
#include <filesystem>
#include <string_view>

#include "app/overlay/cockpit_picture.h"
#include "app/overlay/gauge.h"
#include "core/geometry.h"
#include "core/settings.h"

namespace velodial {

// Everything "overlay.ini" describes: the cockpit's pictures, loaded once,
// and where and when each is drawn.
struct CockpitSkin {
  CockpitPicture image;  // the cockpit picture, under everything else
  Gauge tachometer_gauge;
  Gauge boost_gauge;
  Gauge temp_gauge;
  Gauge fuel_gauge;
  Gauge brakebias_knob;
  Gauge boost_knob;
  std::array<QImage, 10> digit_images;
  std::array<QImage, 8> rollbar_images;
  std::array<QImage, 6> gear_images;
  QImage rpmlight;
  QImage fuellight;

  // Thresholds and positions, in cockpit-picture pixels.
  int rpm_threshold = 0;
  int high_temp = 0;
  int critical_fuel = 0;
  int low_fuel = 0;
  Point fuellight_pos;
  Point templight_pos;
  Point rpmlight_pos;
  Point lcd_speed1;
  Point lcd_speed2;
  Point lcd_speed3;
  Point lcd_gear;
  Point front_rollbar;
  Point rear_rollbar;
  Point shifter;
};

// Announces and reads "overlay.ini" in the settings directory `dir` and loads
// every picture it names. Throws StartupError::told() when the file is
// missing (the announcement and "Configuration file not found!" are printed
// already) and SettingsError for any problem in it.
CockpitSkin load_cockpit_skin(const std::filesystem::path& dir);

// Reads the ten keys of one gauge section, in their documented order, and
// loads its needle picture. A section whose scale has a section of no length
// is rejected.
Gauge load_gauge(const SettingsFile& settings, std::string_view section);

}  // namespace velodial
