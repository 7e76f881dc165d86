#pragma once

// What a frame tells a driver who is placing the sample points: which
// reference pixel keeps the cockpit from being recognized, what the dashboard
// reads, and which digit places show a pattern that is no numeral.

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "core/cockpit_pixels.h"
#include "core/dashboard_reader.h"
#include "core/geometry.h"
#include "core/image_processing.h"

namespace velodial {

// The first reference pixel, in the order the cockpit-view test checks them,
// that is not within the tolerance of its expected colour.
struct ReferenceMismatch {
  std::string label;  // the key it was written under; empty when unknown
  Point at;
  std::vector<int> expected;
  Rgb seen;
};
std::optional<ReferenceMismatch> first_reference_mismatch(const NormalizedFrame& frame,
                                                          const CockpitPixels& cockpit_pixels,
                                                          const ReferencePixelLabels& labels,
                                                          int tolerance = 3);

// "Cockpit not recognized: badge_cyan at (626, 914) is (20, 170, 200),
// expected (24, 178, 204)"
std::string describe_mismatch(const ReferenceMismatch& mismatch);

// "Cockpit recognized" when the frame passes the cockpit-view test, or else
// what describe_mismatch says of the first pixel that fails it ("Cockpit not
// recognized" alone when none can be named).
std::string describe_cockpit_view(const NormalizedFrame& frame, const CockpitPixels& cockpit_pixels,
                                  const ReferencePixelLabels& labels);

// Every reference pixel in the order the test checks them, a line each:
// "  badge_cyan at (626, 914) is (20, 170, 200), expected (24, 178, 204):
// does not match" (or ": matches").
std::vector<std::string> describe_reference_pixels(const NormalizedFrame& frame,
                                                   const CockpitDetection& detection);

// A digit place whose lit segments are not one of the ten numerals (it reads
// 0). A place with no lit segment is a blank digit and is not one of these.
struct UnreadableDigit {
  std::size_t index = 0;  // digit section, counted from 0 in file order
  std::string lit;        // the lit segment letters, in order
};
std::vector<UnreadableDigit> unreadable_digits(const NormalizedFrame& frame,
                                               const DashboardLayout& layout);

// What a digit place stands for, e.g. "fuel tenths"; places after the
// seventeenth are "not used".
std::string digit_meaning(std::size_t index);

// "Digit 11 (fuel tenths, section [Fuel 3]): segments a, b, g lit: no numeral"
std::string describe_unreadable_digit(const UnreadableDigit& digit, const DashboardLayout& layout);

// A box as its four integers: "(64, 0, 704, 480)" (left, top, right, bottom).
std::string box_text(const CropBox& box);

// The ten readings in one line: "Readings: rpm 1800, boost 0, temp 176,
// fuel 40.00, mph 0, gear 1, f_rollbar 3, r_rollbar 3, brake 3, boost_knob 5"
std::string readings_text(const DashboardReadings& readings);

}  // namespace velodial
