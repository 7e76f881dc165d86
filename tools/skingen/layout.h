#pragma once

// Geometry of the default skin: one place for every position and scale, used
// both to draw the pictures and to write "overlay.ini", so the two always
// agree. All positions are pixels of the cockpit picture.

#include <array>
#include <string_view>

#include "core/gauge_scale.h"

namespace skingen {

// 16:10, the shape of the game's 320 x 200 picture, which the overlay covers.
inline constexpr int kCockpitWidth = 1600;
inline constexpr int kCockpitHeight = 1000;

// A dial and its needle or knob picture.
struct Dial {
  std::string_view section;  // gauge section in overlay.ini
  std::string_view file;     // needle picture, below assets/needles/
  int cx, cy;                // gauge_center
  int face_radius;           // painted dial face
  int bezel_radius;          // outer edge of the metal ring
  int needle_width;          // needle picture size; the pivot is its centre
  int needle_height;
  int needle_length;           // from the pivot to the tip
  int needle_tail;             // from the pivot back to the tail's end
  velodial::GaugeScale scale;  // the two sections
};

// Tachometer: to 10,000, as the dashboard's four rpm digits read at most 9999,
// with a compressed low range (0-4000 over 75 degrees) so the working range
// 4000-10000 gets most of the sweep.
inline constexpr Dial kTachometer{"Tachometer",
                                  "tachometer.png",
                                  800,
                                  790,
                                  178,
                                  195,
                                  24,
                                  344,
                                  162,
                                  34,
                                  velodial::GaugeScale{0, 10000, 4000, 4000, 135, 60, -135}};
// Boost, 0-60, evenly spread over 270 degrees; 30 (the needle's rest) is up.
inline constexpr Dial kBoost{"Boost",
                             "boost.png",
                             470,
                             735,
                             108,
                             120,
                             18,
                             216,
                             96,
                             22,
                             velodial::GaugeScale{0, 60, 30, 30, 135, 0, -135}};
// Water temperature, 0-250, with the cold range squeezed into 60 degrees.
inline constexpr Dial kTemperature{"Temperature",
                                   "temperature.png",
                                   205,
                                   725,
                                   88,
                                   100,
                                   16,
                                   160,
                                   74,
                                   18,
                                   velodial::GaugeScale{0, 250, 100, 100, 120, 60, -120}};
// Fuel, 0-40 gallons over the upper half circle.
inline constexpr Dial kFuel{"Fuel",
                            "fuel.png",
                            1130,
                            735,
                            108,
                            120,
                            18,
                            216,
                            96,
                            22,
                            velodial::GaugeScale{0, 40, 20, 20, 90, 0, -90}};
// Brake-bias knob: bar readings -1 to 7, 30 degrees a step.
inline constexpr Dial kBrakeBias{"Brake bias",
                                 "brake_bias_knob.png",
                                 470,
                                 932,
                                 32,
                                 34,
                                 68,
                                 68,
                                 0,
                                 0,
                                 velodial::GaugeScale{-1, 7, 3, 3, 120, 0, -120}};
// Boost knob: positions 1 to 9 over 270 degrees.
inline constexpr Dial kBoostKnob{"Boost knob",
                                 "boost_knob.png",
                                 1130,
                                 932,
                                 32,
                                 34,
                                 68,
                                 68,
                                 0,
                                 0,
                                 velodial::GaugeScale{1, 9, 5, 5, 135, 0, -135}};

inline constexpr std::array<const Dial*, 6> kDials{&kTachometer, &kBoost,     &kTemperature,
                                                   &kFuel,       &kBrakeBias, &kBoostKnob};

// Thresholds.
// The rev light: below the demo's rev limiter, which the car meets at the top
// of each gear.
inline constexpr int kHighRpm = 9000;
inline constexpr int kHighTemp = 230;
inline constexpr int kCriticalFuel = 3;
inline constexpr int kLowFuel = 6;

// LCD glyphs: a strip of ten glyphs of this size.
inline constexpr int kGlyphWidth = 40;
inline constexpr int kGlyphHeight = 60;
// Speed: three glyphs side by side in the open bottom of the tachometer.
inline constexpr int kSpeedX = 740;
inline constexpr int kSpeedY = 864;
// Gear: one glyph above the shifter.
inline constexpr int kGearX = 1380;
inline constexpr int kGearY = 612;

// Warning lamps (one picture serves both) and the rev light bar.
inline constexpr int kLampSize = 40;
inline constexpr int kFuelLampX = kFuel.cx - kLampSize / 2;
inline constexpr int kFuelLampY = kFuel.cy + 35;
inline constexpr int kTempLampX = kTemperature.cx - kLampSize / 2;
inline constexpr int kTempLampY = kTemperature.cy + 28;
inline constexpr int kRevWidth = 240;
inline constexpr int kRevHeight = 28;
inline constexpr int kRevX = kTachometer.cx - kRevWidth / 2;
inline constexpr int kRevY = 552;

// Bar graphs of the anti-roll bars: eight segments each.
inline constexpr int kBarWidth = 200;
inline constexpr int kBarHeight = 22;
inline constexpr int kBarSegments = 8;
inline constexpr int kFrontBarX = 110;
inline constexpr int kFrontBarY = 888;
inline constexpr int kRearBarX = 110;
inline constexpr int kRearBarY = 950;

// Shifter: an H-gate plate; the pictures show the lever in each gate.
inline constexpr int kShifterWidth = 200;
inline constexpr int kShifterHeight = 250;
inline constexpr int kShifterX = 1310;
inline constexpr int kShifterY = 712;

}  // namespace skingen
