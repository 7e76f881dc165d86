/*
 * Compares reference pixels with their expected colours and checks the lit segments of each digit
 * place against the known numerals. The two searches return plain records, and separate functions
 * turn those into lines of text, so a caller can use a finding without its wording. Nothing is
 * kept between calls, and frame and layout are only read.
 */
#include "core/calibration.h"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <set>

namespace velodial {
namespace {

std::string colour_text(const std::vector<int>& colour) {
  std::string text = "(";
  for (std::size_t i = 0; i < colour.size(); ++i) {
    if (i > 0) text += ", ";
    text += std::to_string(colour[i]);
  }
  return text + ")";
}

// Two decimals whatever the locale: the fuel gauge shows hundredths.
std::string fuel_text(double fuel) {
  char buffer[64];
  const auto [end, ec] =
      std::to_chars(buffer, buffer + sizeof buffer, fuel, std::chars_format::fixed, 2);
  // Reached when the number does not fit the buffer, as a huge value written out in full would
  // not. An ordinary one such as 40 gives "40.00".
  if (ec != std::errc()) return "?";
  return std::string(buffer, end);
}

}  // namespace

std::optional<ReferenceMismatch> first_reference_mismatch(const NormalizedFrame& frame,
                                                          const CockpitPixels& cockpit_pixels,
                                                          const ReferencePixelLabels& labels,
                                                          int tolerance) {
  for (const auto& [position, colour] : cockpit_pixels) {
    const Rgb p = frame.pixel(position.x, position.y);
    const int channels[3] = {p.r, p.g, p.b};
    // A position outside the frame starts as not close, which skips the channel loop and reports
    // that pixel as the mismatch.
    bool close = NormalizedFrame::contains(position.x, position.y);
    // Only the channels that the expected colour has are compared: with two numbers blue is
    // ignored, numbers after the third are too, and an empty colour matches anywhere inside the
    // frame.
    const std::size_t compared = std::min<std::size_t>(3, colour.size());
    for (std::size_t i = 0; close && i < compared; ++i) {
      // The limit is inclusive: with a tolerance of 3, an expected 24 accepts 21 to 27, so a seen
      // 20 fails. The subtraction is done in long long because an expected value near the ends of
      // int would overflow it.
      close = std::llabs(static_cast<long long>(channels[i]) - colour[i]) <= tolerance;
    }
    if (close) continue;
    const auto label = labels.find(position);
    return ReferenceMismatch{label == labels.end() ? std::string() : label->second, position,
                             colour, p};
  }
  return std::nullopt;
}

std::string describe_mismatch(const ReferenceMismatch& m) {
  std::string text = "Cockpit not recognized: ";
  if (!m.label.empty()) text += m.label + " ";
  text += "at (" + std::to_string(m.at.x) + ", " + std::to_string(m.at.y) + ") is " +
          colour_text({m.seen.r, m.seen.g, m.seen.b}) + ", expected " + colour_text(m.expected);
  return text;
}

// Collects the lit segments of each place twice: as a set, whose order does not matter, to look up
// among the numerals, and as text for the report. With a, b and g lit, the set matches no numeral
// and the place is reported with "a, b, g".
std::vector<UnreadableDigit> unreadable_digits(const NormalizedFrame& frame,
                                               const DashboardLayout& layout) {
  std::vector<UnreadableDigit> found;
  for (std::size_t i = 0; i < layout.digit_probes.size(); ++i) {
    std::set<char> segments;
    std::string lit;
    bool stray = false;
    for (const auto& [letter, point] : layout.digit_probes[i]) {
      // A sample point outside the frame counts as unlit, so a place with all its points outside
      // passes for a blank digit.
      if (!NormalizedFrame::contains(point.x, point.y)) continue;
      if (!is_pixel_lit(frame.pixel(point.x, point.y))) continue;
      if (!lit.empty()) lit += ", ";
      lit += letter;
      // A lit point under any name but a single letter from a to g can belong to no numeral. It is
      // kept out of the set but marks the place as stray, so the place is reported even if its
      // other segments form a numeral.
      if (letter.size() == 1 && letter[0] >= 'a' && letter[0] <= 'g') {
        segments.insert(letter[0]);
      } else {
        stray = true;
      }
    }
    if (lit.empty()) continue;  // a blank digit, such as a leading zero
    if (stray || kLcdNumbers.find(segments) == kLcdNumbers.end()) {
      found.push_back({i, lit});
    }
  }
  return found;
}

std::string digit_meaning(std::size_t index) {
  // The position in this table is the digit's index in the layout, so index 11 is "fuel tenths";
  // reordering the entries would mislabel the reports.
  static const std::array<const char*, 17> meanings = {
      "rpm thousands",   "rpm hundreds", "rpm tens",   "rpm units", "boost tens", "boost units",
      "temp hundreds",   "temp tens",    "temp units", "fuel tens", "fuel units", "fuel tenths",
      "fuel hundredths", "mph hundreds", "mph tens",   "mph units", "gear"};
  return index < meanings.size() ? meanings[index] : "not used";
}

std::string describe_unreadable_digit(const UnreadableDigit& digit, const DashboardLayout& layout) {
  std::string place = digit_meaning(digit.index);
  // The section names are a list of their own, so the index is checked against it; without a name
  // the line goes without the section part.
  if (digit.index < layout.digit_sections.size()) {
    place += ", section [" + layout.digit_sections[digit.index] + "]";
  }
  return "Digit " + std::to_string(digit.index) + " (" + place + "): segments " + digit.lit +
         " lit: no numeral";
}

// Fuel goes through fuel_text because std::to_string would write six decimals, with the locale's
// decimal sign. The boost knob is the one reading that may be absent, and it then shows as "none".
std::string readings_text(const DashboardReadings& r) {
  return "Readings: rpm " + std::to_string(r.rpm) + ", boost " + std::to_string(r.boost) +
         ", temp " + std::to_string(r.temp) + ", fuel " + fuel_text(r.fuel) + ", mph " +
         std::to_string(r.mph) + ", gear " + std::to_string(r.gear) + ", f_rollbar " +
         std::to_string(r.f_rollbar) + ", r_rollbar " + std::to_string(r.r_rollbar) + ", brake " +
         std::to_string(r.brake) + ", boost_knob " +
         (r.boost_knob ? std::to_string(*r.boost_knob) : std::string("none"));
}

}  // namespace velodial
