#pragma once

#include <string>

namespace velodial {

// Writes a number the way the settings block shows it: the shortest decimal
// that reads back to exactly the same double, with ".0" after whole numbers
// (0.05, 0.1, 1.0, 100.0), and exponent form once the decimal point would sit
// more than four places before the first digit or more than sixteen after it
// (1e-05, 1.5e-07, 1e+16). Infinities and NaN come out as "inf", "-inf", "nan".
std::string format_number(double value);

}  // namespace velodial
