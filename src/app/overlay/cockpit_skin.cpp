/*
 * Builds a CockpitSkin from the overlay settings file: pictures, gauges, warning thresholds and
 * drawing positions, read one after another from a single SettingsFile. The dial and knob sections
 * go through load_gauge, and integers go through read_int, which checks their range before
 * narrowing. The skin is a local object returned at the end, so an exception on the way leaves the
 * caller with no half-filled skin.
 */
#include "app/overlay/cockpit_skin.h"

#include <climits>
#include <string>

#include "app/overlay/picture_file.h"
#include "core/gauge_scale.h"
#include "core/settings_files.h"
#include "core/startup_error.h"

namespace velodial {
namespace {

int read_int(const SettingsFile& settings, std::string_view section, std::string_view key) {
  const long long value = settings.get_int(section, key);
  // The check comes before the cast because the setting is read as a long long: 3000000000 is
  // rejected here instead of turning into a negative int.
  if (value < INT_MIN || value > INT_MAX) settings.fail(section, key, "is out of range");
  return static_cast<int>(value);
}

}  // namespace

CockpitSkin load_cockpit_skin(const std::filesystem::path& dir) {
  const std::filesystem::path file_name = dir / kOverlaySettingsFile;
  if (!announce_settings_file("Loading overlay config file at: ", file_name)) {
    throw StartupError::told();
  }
  const SettingsFile settings = SettingsFile::load(file_name, kOverlaySettingsFile);
  CockpitSkin skin;

  // The read order decides which problem a broken file reports first.
  skin.image = CockpitPicture(load_picture(settings, "General", "cockpit_path"));
  skin.tachometer_gauge = load_gauge(settings, "Tachometer");
  skin.boost_gauge = load_gauge(settings, "Boost");
  skin.temp_gauge = load_gauge(settings, "Temperature");
  skin.fuel_gauge = load_gauge(settings, "Fuel");
  skin.brakebias_knob = load_gauge(settings, "Brake bias");
  skin.boost_knob = load_gauge(settings, "Boost knob");

  // The overlay compares these differently: the rpm light needs a reading above high_rpm, the
  // temperature light one at or above high_temp, and the fuel light one below low_fuel. Below
  // critical_fuel the blink period drops from 0.5 to 0.25 seconds.
  skin.rpm_threshold = read_int(settings, "General", "high_rpm");
  skin.high_temp = read_int(settings, "General", "high_temp");
  skin.critical_fuel = read_int(settings, "General", "critical_fuel");
  skin.low_fuel = read_int(settings, "General", "low_fuel");
  skin.fuellight_pos = settings.get_point("General", "fuellight");
  skin.templight_pos = settings.get_point("General", "templight");
  skin.rpmlight_pos = settings.get_point("General", "rpmlight");

  const QImage strip = load_picture(settings, "LCD display", "lcdnums_path");
  skin.lcd_speed1 = settings.get_point("LCD display", "lcd_speed1");
  skin.lcd_speed2 = settings.get_point("LCD display", "lcd_speed2");
  skin.lcd_speed3 = settings.get_point("LCD display", "lcd_speed3");
  skin.lcd_gear = settings.get_point("LCD display", "lcd_gear");
  // Glyph i starts at i times the glyph width; columns left over at the right
  // end of the strip are not used.
  const int glyph_width = strip.width() / 10;
  // A strip less than ten pixels wide gives a glyph width of 0; the digit pictures then stay null
  // and the overlay draws no digits. A strip of 205 pixels gives 20, so glyph 9 takes columns 180
  // to 199.
  if (glyph_width > 0) {
    for (int i = 0; i < 10; ++i) {
      skin.digit_images[static_cast<std::size_t>(i)] =
          strip.copy(i * glyph_width, 0, glyph_width, strip.height());
    }
  }

  // Keys count from 1 and the array from 0: "rollbar8" lands at index 7, the last entry, which the
  // overlay also picks for a reading of -1.
  for (int i = 0; i < 8; ++i) {
    skin.rollbar_images[static_cast<std::size_t>(i)] =
        load_picture(settings, "Rollbars", "rollbar" + std::to_string(i + 1));
  }
  skin.front_rollbar = settings.get_point("Rollbars", "front_rollbar");
  skin.rear_rollbar = settings.get_point("Rollbars", "rear_rollbar");
  skin.shifter = settings.get_point("Shifter", "shifter");
  // The overlay looks these up by gear - 1, so gear 1 shows "gear1", while gear 0 gives -1 and
  // selects the last entry, "gear6".
  for (int i = 0; i < 6; ++i) {
    skin.gear_images[static_cast<std::size_t>(i)] =
        load_picture(settings, "Shifter", "gear" + std::to_string(i + 1));
  }
  skin.rpmlight = load_picture(settings, "General", "rpmlight_path");
  // Also drawn at templight_pos as the temperature warning.
  skin.fuellight = load_picture(settings, "General", "fuellight_path");

  return skin;
}

// The scale is checked before the needle picture is loaded, so a scale section of no length is
// reported without opening the image.
Gauge load_gauge(const SettingsFile& settings, std::string_view section) {
  // Kept as written: the failure message shows the path the way the user wrote
  // it, and a relative path is found in the settings file's directory.
  const std::filesystem::path needle_image_path = settings.get(section, "needle_image_path");
  const Point pivot = settings.get_point(section, "pivot");
  GaugeScale scale;
  scale.min_value = read_int(settings, section, "min_value");
  scale.max_value = read_int(settings, section, "max_value");
  const Point gauge_center = settings.get_point(section, "gauge_center");
  scale.section_one_end = read_int(settings, section, "section_one_end");
  scale.section_two_start = read_int(settings, section, "section_two_start");
  scale.min_angle = settings.get_number(section, "min_angle");
  scale.max_angle_section_one = settings.get_number(section, "max_angle_section_one");
  scale.max_angle_section_two = settings.get_number(section, "max_angle_section_two");

  // Each section divides by its length in values; a section of no length has
  // no angle for any value.
  if (scale.section_one_end == scale.min_value) {
    settings.fail(section, "section_one_end",
                  "equals min_value, so the first section of the scale has no length");
  }
  if (scale.max_value == scale.section_two_start) {
    settings.fail(section, "max_value",
                  "equals section_two_start, so the second section of the scale has no length");
  }
  try {
    // The exception does not carry the settings section, so the handler reports its message
    // against the section and key that named the picture.
    return Gauge(needle_image_path, pivot, gauge_center, scale, settings.directory());
  } catch (const PictureTooLarge& e) {
    settings.fail(section, "needle_image_path", e.what());
  }
}

}  // namespace velodial
