#pragma once

#include <array>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/dashboard_values.h"
#include "core/geometry.h"
#include "core/image.h"
#include "core/image_processing.h"
#include "core/settings.h"
#include "core/settings_files.h"

namespace velodial {

// One LCD digit: segment letter -> sample point in the normalized frame.
using DigitProbe = std::map<std::string, Point>;

struct DashboardLayout {
  std::vector<DigitProbe> digit_probes;
  // The digit sections' names, in the same order, for messages only (empty
  // for a layout not read from a file).
  std::vector<std::string> digit_sections;
  int bars_x1 = 0;
  int bars_x2 = 0;
  int f_rollbar_y = 0;
  int r_rollbar_y = 0;
  int brake_y = 0;
  std::array<Point, 9> boostxy{};
};

// A frame's readings; no knob point lit gives no knob reading, and the game
// state keeps its position.
using DashboardReadings = DashboardValues<int, std::optional<int>>;

// The segment table: a set of lit segment letters -> digit.
extern const std::map<std::set<char>, int> kLcdNumbers;

// Parses "dash_reader.ini". Throws SettingsError (the message for a missing
// Rollbar section is exactly "Rollbar section is missing in the INI file.").
// Every sample point is checked here, once, so that reading a frame never has
// to: a layout with fewer than 17 digit sections, a point that is not exactly
// two integers, and a digit, bar or knob sample outside the 1280 x 960 frame
// are rejected with a message naming the file, line, section and key.
DashboardLayout read_ini_to_numbers_and_rollbar(const std::filesystem::path& path,
                                                const std::string& display_name = kDashReaderFile);
// The same for a file already read.
DashboardLayout read_ini_to_numbers_and_rollbar(const SettingsFile& file);

// "Lit" means dark on this dashboard: the mean of the channels is below the
// threshold.
bool is_pixel_lit(Rgb pixel, int threshold = 128);

// The x of bar sample s (0 to 8): the centres of the eight cells between
// bars_x1 and bars_x2, and a ninth half a cell right of bars_x2.
long long bar_sample_x(const DashboardLayout& layout, int sample);

// Reads the digits, bars and knob of a frame. Reads only the sample pixels;
// a sample outside the frame (possible only for a layout not made by the
// loader) counts as not lit.
DashboardReadings read_dashboard(const NormalizedFrame& frame, const DashboardLayout& layout);

// Sets every digit sample point of a full 1280 x 960 frame to pure red.
Image& plot_lcd_locations(Image& frame, const DashboardLayout& layout);

}  // namespace velodial
