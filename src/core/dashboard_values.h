#pragma once

#include <optional>

namespace velodial {

template <class Knob>
inline constexpr Knob kKnobAtStart = 1;  // the knob's first position
template <>
inline constexpr std::optional<int> kKnobAtStart<std::optional<int>> = std::nullopt;  // none read

// The dashboard's ten values, in the reader's order, in two forms that differ
// only in the boost and the knob: read from a frame (`DashboardReadings`),
// the boost is the digits' whole number and the knob may have no reading;
// shown by the cockpit (`ShownValues`), the boost is the smoothed one the
// needle shows and the knob the last position read.
template <class Boost, class Knob>
struct DashboardValues {
  // The four dials: engine speed in revolutions a minute, boost in inches of
  // mercury, water temperature in degrees Fahrenheit, fuel in gallons.
  int rpm = 0;
  Boost boost = 0;
  int temp = 0;
  double fuel = 0;
  // The LCD: road speed in miles an hour, the gear (0 for neutral).
  int mph = 0;
  int gear = 0;
  // The bar graphs, -1 (empty) to 7, and the boost knob, 1 to 9.
  int f_rollbar = 0;
  int r_rollbar = 0;
  int brake = 0;
  Knob boost_knob = kKnobAtStart<Knob>;
  friend bool operator==(const DashboardValues&, const DashboardValues&) = default;
};

// What the game state hands the overlay.
using ShownValues = DashboardValues<double, int>;

}  // namespace velodial
