// What the calibration aids say about a frame: the failing reference pixel,
// the digit places that show no numeral, and the readings line.

#include "core/calibration.h"

#include <gtest/gtest.h>

#include "core/dashboard_reader.h"

namespace velodial {
namespace {

constexpr Rgb kDark{20, 20, 20};

// A white frame with a few pixels set.
Image frame_with(const std::vector<std::pair<Point, Rgb>>& pixels) {
  Image frame(kFrameWidth, kFrameHeight);
  std::fill(frame.data(), frame.data() + frame.size_bytes(), std::uint8_t{255});
  for (const auto& [at, colour] : pixels) frame.set_pixel(at.x, at.y, colour);
  return frame;
}

TEST(ReferenceMismatch, TheFirstPixelOutsideTheToleranceIsNamed) {
  const Image image = frame_with({{{10, 10}, {200, 10, 10}}, {{20, 10}, {204, 10, 10}}});
  const NormalizedFrame frame(image);
  const ReferencePixelLabels labels = {{{10, 10}, "red_a"}, {{20, 10}, "red_b"}};
  struct Case {
    const char* what;
    CockpitPixels pixels;
    std::optional<std::string> said;
  };
  const Case cases[] = {
      {"all close", {{{10, 10}, {203, 7, 13}}}, std::nullopt},
      {"one channel just beyond",
       {{{10, 10}, {200, 10, 10}}, {{20, 10}, {200, 10, 10}}},
       "Cockpit not recognized: red_b at (20, 10) is (204, 10, 10), expected (200, 10, 10)"},
      {"the first in the test's order wins",
       {{{10, 10}, {0, 0, 0}}, {{20, 10}, {0, 0, 0}}},
       "Cockpit not recognized: red_a at (10, 10) is (200, 10, 10), expected (0, 0, 0)"},
      {"two channels compare two",
       {{{20, 10}, {204, 99}}},
       "Cockpit not recognized: red_b at (20, 10) is (204, 10, 10), expected (204, 99)"},
      {"no colour is always close", {{{20, 10}, {}}}, std::nullopt},
      {"no label",
       {{{30, 10}, {0, 0, 0}}},
       "Cockpit not recognized: at (30, 10) is (255, 255, 255), expected (0, 0, 0)"},
      {"empty map", {}, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto mismatch = first_reference_mismatch(frame, c.pixels, labels);
    // The diagnosis never disagrees with the test itself.
    EXPECT_EQ(mismatch.has_value(), !is_in_cockpit_view(frame, c.pixels));
    EXPECT_EQ(mismatch ? std::optional(describe_mismatch(*mismatch)) : std::nullopt, c.said);
  }
}

TEST(UnreadableDigits, OnlyLitPatternsThatAreNoNumeralAreNamed) {
  // Three digits side by side; segments sampled at x = 100 * digit + segment.
  DashboardLayout layout;
  for (int d = 0; d < 3; ++d) {
    DigitProbe probe;
    for (char s = 'a'; s <= 'g'; ++s) probe[std::string(1, s)] = Point{100 * d + (s - 'a'), 50};
    layout.digit_probes.push_back(probe);
    layout.digit_sections.push_back("Digit " + std::to_string(d));
  }
  layout.digit_probes[2]["x"] = Point{299, 50};
  const auto lit = [](int d, const std::string& segments) {
    std::vector<std::pair<Point, Rgb>> pixels;
    for (char s : segments) pixels.push_back({Point{100 * d + (s - 'a'), 50}, kDark});
    return pixels;
  };
  // Digit 0 blank (a leading zero), digit 1 a seven with f (no numeral),
  // digit 2 a one plus a lit stray letter.
  std::vector<std::pair<Point, Rgb>> pixels = lit(1, "abcf");
  for (const auto& p : lit(2, "bc")) pixels.push_back(p);
  pixels.push_back({Point{299, 50}, kDark});
  const Image image = frame_with(pixels);
  const auto found = unreadable_digits(NormalizedFrame(image), layout);
  ASSERT_EQ(found.size(), 2u);
  EXPECT_EQ(describe_unreadable_digit(found[0], layout),
            "Digit 1 (rpm hundreds, section [Digit 1]): segments a, b, c, f lit: no numeral");
  EXPECT_EQ(describe_unreadable_digit(found[1], layout),
            "Digit 2 (rpm tens, section [Digit 2]): segments b, c, x lit: no numeral");
  // Unread, they read 0, as the reader has them.
  EXPECT_EQ(read_dashboard(NormalizedFrame(image), layout).rpm, 0);
}

TEST(UnreadableDigits, PlacesAreNamedByWhatTheyShow) {
  EXPECT_EQ(digit_meaning(0), "rpm thousands");
  EXPECT_EQ(digit_meaning(11), "fuel tenths");
  EXPECT_EQ(digit_meaning(16), "gear");
  EXPECT_EQ(digit_meaning(17), "not used");
  // A layout not read from a file has no section names to give.
  EXPECT_EQ(describe_unreadable_digit({5, "a"}, DashboardLayout{}),
            "Digit 5 (boost units): segments a lit: no numeral");
}

TEST(ReadingsText, AllTenValuesInOneLine) {
  DashboardReadings r;
  r.rpm = 850;
  r.boost = 42;
  r.temp = 198;
  r.fuel = 10.0 * 1 + 2 + 0.1 * 3 + 0.01 * 4;
  r.mph = 7;
  r.gear = 3;
  r.f_rollbar = -1;
  r.r_rollbar = 7;
  r.brake = 0;
  r.boost_knob = 9;
  EXPECT_EQ(readings_text(r),
            "Readings: rpm 850, boost 42, temp 198, fuel 12.34, mph 7, gear 3, f_rollbar -1, "
            "r_rollbar 7, brake 0, boost_knob 9");
  r.boost_knob.reset();
  r.fuel = 0.05;
  const std::string text = readings_text(r);
  EXPECT_NE(text.find("fuel 0.05,"), std::string::npos) << text;
  EXPECT_NE(text.find("boost_knob none"), std::string::npos) << text;
}

}  // namespace
}  // namespace velodial
