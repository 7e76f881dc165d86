/*
 * Turns a frame, its reference pixels and the digit layout into lines that a driver can act on.
 * Reference pixels are compared by colour, either to name the first that fails or to list them
 * all, and digit probes are sampled to find places whose lit segments form no numeral. Finding and
 * wording are kept apart: a search returns a plain struct, and a describe function makes the
 * sentence from it. The frame is only read.
 */
#include "core/calibration.h"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <set>

namespace velodial {
namespace {

// Prints as many channels as it is given: an expected colour of two numbers shows as "(24, 178)",
// an empty one as "()".
std::string colour_text(const std::vector<int>& colour) {
  std::string text = "(";
  for (std::size_t i = 0; i < colour.size(); ++i) {
    if (i > 0) text += ", ";
    text += std::to_string(colour[i]);
  }
  return text + ")";
}

// "badge_cyan at (626, 914) is (20, 170, 200), expected (24, 178, 204)"
std::string reference_pixel_text(const std::string& label, Point at, Rgb seen,
                                 const std::vector<int>& expected) {
  std::string text = label.empty() ? std::string() : label + " ";
  return text + "at (" + std::to_string(at.x) + ", " + std::to_string(at.y) + ") is " +
         colour_text({seen.r, seen.g, seen.b}) + ", expected " + colour_text(expected);
}

// A pixel without a label gives an empty string, which reference_pixel_text leaves out together
// with the space after it.
std::string label_of(const ReferencePixelLabels& labels, Point at) {
  const auto label = labels.find(at);
  return label == labels.end() ? std::string() : label->second;
}

// Two decimals whatever the locale: the fuel gauge shows hundredths.
std::string fuel_text(double fuel) {
  char buffer[64];
  // to_chars writes no terminating zero, so the text is cut at `end`: 40 gives "40.00". A value
  // too long for the buffer, such as 1e100, gives "?".
  const auto [end, ec] =
      std::to_chars(buffer, buffer + sizeof buffer, fuel, std::chars_format::fixed, 2);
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
    // A point outside the frame is a mismatch whatever colour pixel() gave for it; its channels
    // are then not compared.
    bool close = NormalizedFrame::contains(position.x, position.y);
    // Only the channels that were given count: an expected (24, 178) leaves blue unchecked, and an
    // empty colour matches anywhere inside the frame.
    const std::size_t compared = std::min<std::size_t>(3, colour.size());
    for (std::size_t i = 0; close && i < compared; ++i) {
      // Widened to long long because an extreme expected value could overflow an int subtraction.
      // With a tolerance of 3, a seen 21 against an expected 24 passes and 20 fails.
      close = std::llabs(static_cast<long long>(channels[i]) - colour[i]) <= tolerance;
    }
    if (close) continue;
    return ReferenceMismatch{label_of(labels, position), position, colour, p};
  }
  return std::nullopt;
}

std::string describe_mismatch(const ReferenceMismatch& m) {
  return "Cockpit not recognized: " + reference_pixel_text(m.label, m.at, m.seen, m.expected);
}

std::string describe_cockpit_view(const NormalizedFrame& frame, const CockpitPixels& cockpit_pixels,
                                  const ReferencePixelLabels& labels) {
  // This test alone decides; the search after it only supplies the reason, so it can never turn a
  // refusal into a recognition.
  if (is_in_cockpit_view(frame, cockpit_pixels)) return "Cockpit recognized";
  const auto mismatch = first_reference_mismatch(frame, cockpit_pixels, labels);
  return mismatch ? describe_mismatch(*mismatch) : std::string("Cockpit not recognized");
}

std::vector<std::string> describe_reference_pixels(const NormalizedFrame& frame,
                                                   const CockpitDetection& detection) {
  std::vector<std::string> lines;
  for (const auto& [at, expected] : detection.pixels) {
    // Asks the cockpit-view test itself about a set of one pixel, so a line's verdict follows the
    // same rule as the whole view's.
    const bool close = is_in_cockpit_view(frame, CockpitPixels{{at, expected}});
    lines.push_back("  " +
                    reference_pixel_text(label_of(detection.labels, at), at,
                                         frame.pixel(at.x, at.y), expected) +
                    (close ? ": matches" : ": does not match"));
  }
  return lines;
}

std::vector<UnreadableDigit> unreadable_digits(const NormalizedFrame& frame,
                                               const DashboardLayout& layout) {
  std::vector<UnreadableDigit> found;
  for (std::size_t i = 0; i < layout.digit_probes.size(); ++i) {
    // The set serves the numeral lookup, where order and repeats do not matter; `lit` keeps the
    // probes' order for the message.
    std::set<char> segments;
    std::string lit;
    bool stray = false;
    for (const auto& [letter, point] : layout.digit_probes[i]) {
      // A probe outside the frame counts as unlit.
      if (!NormalizedFrame::contains(point.x, point.y)) continue;
      if (!is_pixel_lit(frame.pixel(point.x, point.y))) continue;
      if (!lit.empty()) lit += ", ";
      lit += letter;
      if (letter.size() == 1 && letter[0] >= 'a' && letter[0] <= 'g') {
        segments.insert(letter[0]);
      } else {
        // A lit probe whose key is not a single letter from a to g makes the place unreadable,
        // even if the other segments form a numeral.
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
  // The position in this table is the digit section's index, so the order must stay that of the
  // sections: 0 to 3 rpm, 9 to 12 fuel, 16 gear.
  static const std::array<const char*, 17> meanings = {
      "rpm thousands",   "rpm hundreds", "rpm tens",   "rpm units", "boost tens", "boost units",
      "temp hundreds",   "temp tens",    "temp units", "fuel tens", "fuel units", "fuel tenths",
      "fuel hundredths", "mph hundreds", "mph tens",   "mph units", "gear"};
  return index < meanings.size() ? meanings[index] : "not used";
}

std::string describe_unreadable_digit(const UnreadableDigit& digit, const DashboardLayout& layout) {
  std::string place = digit_meaning(digit.index);
  // An index without a section name still gets its line, only without the name.
  if (digit.index < layout.digit_sections.size()) {
    place += ", section [" + layout.digit_sections[digit.index] + "]";
  }
  return "Digit " + std::to_string(digit.index) + " (" + place + "): segments " + digit.lit +
         " lit: no numeral";
}

std::string box_text(const CropBox& box) {
  return "(" + std::to_string(box.left) + ", " + std::to_string(box.top) + ", " +
         std::to_string(box.right) + ", " + std::to_string(box.bottom) + ")";
}

std::string readings_text(const DashboardReadings& r) {
  // The knob is the one reading that can be absent, and then shows as "none" rather than as a
  // number.
  return "Readings: rpm " + std::to_string(r.rpm) + ", boost " + std::to_string(r.boost) +
         ", temp " + std::to_string(r.temp) + ", fuel " + fuel_text(r.fuel) + ", mph " +
         std::to_string(r.mph) + ", gear " + std::to_string(r.gear) + ", f_rollbar " +
         std::to_string(r.f_rollbar) + ", r_rollbar " + std::to_string(r.r_rollbar) + ", brake " +
         std::to_string(r.brake) + ", boost_knob " +
         (r.boost_knob ? std::to_string(*r.boost_knob) : std::string("none"));
}

}  // namespace velodial
