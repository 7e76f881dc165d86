#include "core/dashboard_reader.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>

namespace velodial {

const std::map<std::set<char>, int> kLcdNumbers = {
    {{'a', 'b', 'c', 'd', 'e', 'f'}, 0},
    {{'b', 'c'}, 1},
    {{'a', 'b', 'd', 'e', 'g'}, 2},
    {{'a', 'b', 'c', 'd', 'g'}, 3},
    {{'b', 'c', 'f', 'g'}, 4},
    {{'a', 'c', 'd', 'f', 'g'}, 5},
    {{'a', 'c', 'd', 'e', 'f', 'g'}, 6},
    {{'a', 'b', 'c'}, 7},
    {{'a', 'b', 'c', 'd', 'e', 'f', 'g'}, 8},
    {{'a', 'b', 'c', 'd', 'f', 'g'}, 9},
};

namespace {

constexpr int kDigitsUsed = 17;
constexpr int kBarSamples = 9;
constexpr const char* kRollbar = "Rollbar";
constexpr const char* kBoostKnob = "Boost knob";

// kLcdNumbers as a table indexed by the lit segments a-g as bits 0-6, so a
// reading builds no set per digit. -1: no digit.
const std::array<std::int8_t, 128>& digit_table() {
  static const std::array<std::int8_t, 128> table = [] {
    std::array<std::int8_t, 128> t;
    t.fill(-1);
    for (const auto& [segments, digit] : kLcdNumbers) {
      unsigned mask = 0;
      for (char c : segments) mask |= 1u << (c - 'a');
      t[mask] = static_cast<std::int8_t>(digit);
    }
    return t;
  }();
  return table;
}

bool sample_lit(const NormalizedFrame& frame, long long x, long long y) {
  if (x < 0 || y < 0 || x >= kFrameWidth || y >= kFrameHeight) return false;
  return is_pixel_lit(frame.pixel(static_cast<int>(x), static_cast<int>(y)));
}

int read_digit(const NormalizedFrame& frame, const DigitProbe& probe) {
  unsigned mask = 0;
  bool stray = false;
  for (const auto& [letter, point] : probe) {
    if (!sample_lit(frame, point.x, point.y)) continue;
    if (letter.size() == 1 && letter[0] >= 'a' && letter[0] <= 'g') {
      mask |= 1u << (letter[0] - 'a');
    } else {
      stray = true;  // a lit letter outside a-g matches no digit
    }
  }
  if (stray) return 0;
  const int digit = digit_table()[mask];
  return digit < 0 ? 0 : digit;  // unreadable digits read 0
}

// The bar's value: the number of lit samples from the left, minus one. The
// ninth sample lies beyond the bar's last cell; when even that one is lit the
// row is not a bar at all (a dark band), which reads 0.
int read_bar(const NormalizedFrame& frame, const DashboardLayout& layout, int y) {
  for (int s = 0; s < kBarSamples; ++s) {
    if (!sample_lit(frame, bar_sample_x(layout, s), y)) return s - 1;
  }
  return 0;
}

std::string frame_size_text() {
  return std::to_string(kFrameWidth) + " x " + std::to_string(kFrameHeight) + " frame";
}

Point frame_point(const SettingsFile& file, const std::string& section, const std::string& key) {
  const Point p = file.get_point(section, key);
  if (!NormalizedFrame::contains(p.x, p.y)) {
    file.fail(section, key,
              "point " + std::to_string(p.x) + "," + std::to_string(p.y) + " lies outside the " +
                  frame_size_text());
  }
  return p;
}

int frame_row(const SettingsFile& file, const char* key) {
  const long long y = file.get_int(kRollbar, key);
  if (y < 0 || y >= kFrameHeight) {
    file.fail(kRollbar, key, "row " + std::to_string(y) + " lies outside the " + frame_size_text());
  }
  return static_cast<int>(y);
}

}  // namespace

long long bar_sample_x(const DashboardLayout& layout, int sample) {
  const double cell = (static_cast<double>(layout.bars_x2) - layout.bars_x1) / 8.0;
  return static_cast<long long>(std::trunc(layout.bars_x1 + cell * (sample + 0.5)));
}

DashboardLayout read_ini_to_numbers_and_rollbar(const std::filesystem::path& path,
                                                const std::string& display_name) {
  return read_ini_to_numbers_and_rollbar(SettingsFile::load(path, display_name));
}

DashboardLayout read_ini_to_numbers_and_rollbar(const SettingsFile& file) {
  // Checked before the digit sections: a Rollbar section written in another
  // letter case would otherwise be taken for a digit and reported as one.
  if (!file.has_section(kRollbar)) {
    throw SettingsError("Rollbar section is missing in the INI file.");
  }

  DashboardLayout layout;
  for (const std::string& section : file.sections()) {
    if (section == kRollbar || section == kBoostKnob) continue;
    DigitProbe probe;
    for (const auto& entry : file.entries(section)) {
      probe[entry.first] = frame_point(file, section, entry.first);
    }
    layout.digit_probes.push_back(std::move(probe));
    layout.digit_sections.push_back(section);
  }
  if (layout.digit_probes.size() < kDigitsUsed) {
    throw SettingsError(file.name() + ": " + std::to_string(layout.digit_probes.size()) +
                        " digit sections, but the dashboard needs at least " +
                        std::to_string(kDigitsUsed) +
                        " (engine speed 4, boost 2, temperature 3, fuel 4, road speed 3, gear 1)");
  }

  layout.bars_x1 = static_cast<int>(file.get_int(kRollbar, "Bars_min_x"));
  layout.bars_x2 = static_cast<int>(file.get_int(kRollbar, "Bars_max_x"));
  for (int s = 0; s < kBarSamples; ++s) {
    const long long x = bar_sample_x(layout, s);
    if (x >= 0 && x < kFrameWidth) continue;
    // Blame whichever end the stray sample lies nearer to.
    const char* key = std::llabs(x - layout.bars_x1) < std::llabs(x - layout.bars_x2)
                          ? "Bars_min_x"
                          : "Bars_max_x";
    file.fail(kRollbar, key,
              "bar sample " + std::to_string(s + 1) + " at x " + std::to_string(x) +
                  " lies outside the " + frame_size_text() +
                  " (the nine samples are the centres of the eight cells between Bars_min_x and "
                  "Bars_max_x and one half a cell right of Bars_max_x)");
  }
  layout.f_rollbar_y = frame_row(file, "Front_rollbar_y");
  layout.r_rollbar_y = frame_row(file, "Rear_rollbar_y");
  layout.brake_y = frame_row(file, "Brake_y");

  for (int i = 0; i < 9; ++i) {
    layout.boostxy[static_cast<std::size_t>(i)] =
        frame_point(file, kBoostKnob, "Boost_knob_" + std::to_string(i + 1));
  }
  return layout;
}

bool is_pixel_lit(Rgb pixel, int threshold) {
  // (r + g + b) / 3 < threshold, without the division.
  return pixel.r + pixel.g + pixel.b < 3 * threshold;
}

DashboardReadings read_dashboard(const NormalizedFrame& frame, const DashboardLayout& layout) {
  // Only the first 17 digits mean anything; a layout made by hand with fewer
  // reads the missing ones as 0.
  std::array<int, kDigitsUsed> d{};
  const std::size_t used = std::min<std::size_t>(kDigitsUsed, layout.digit_probes.size());
  for (std::size_t i = 0; i < used; ++i) d[i] = read_digit(frame, layout.digit_probes[i]);

  DashboardReadings r;
  r.rpm = 1000 * d[0] + 100 * d[1] + 10 * d[2] + d[3];
  r.boost = 10 * d[4] + d[5];
  r.temp = 100 * d[6] + 10 * d[7] + d[8];
  // Summed left to right in double, so the same digits always give the same
  // value to the last bit.
  double fuel = 10 * d[9];
  fuel += d[10];
  fuel += 0.1 * d[11];
  fuel += 0.01 * d[12];
  r.fuel = fuel;
  r.mph = 100 * d[13] + 10 * d[14] + d[15];
  r.gear = d[16];
  r.f_rollbar = read_bar(frame, layout, layout.f_rollbar_y);
  r.r_rollbar = read_bar(frame, layout, layout.r_rollbar_y);
  r.brake = read_bar(frame, layout, layout.brake_y);
  for (std::size_t i = 0; i < layout.boostxy.size(); ++i) {
    if (sample_lit(frame, layout.boostxy[i].x, layout.boostxy[i].y)) {
      r.boost_knob = static_cast<int>(i) + 1;
      break;
    }
  }
  // No lit knob point (a flicker, or a frame caught mid-redraw): no knob
  // reading, and the game state keeps the position it had.
  return r;
}

Image& plot_lcd_locations(Image& frame, const DashboardLayout& layout) {
  for (const DigitProbe& probe : layout.digit_probes) {
    for (const auto& entry : probe) {
      const Point p = entry.second;
      if (frame.contains(p.x, p.y)) frame.set_pixel(p.x, p.y, Rgb{255, 0, 0});
    }
  }
  return frame;
}

}  // namespace velodial
