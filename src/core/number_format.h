#pragma once

#include <cstddef>
#include <string>

namespace velodial {

// Writes a number the way the settings block shows it: the shortest decimal
// that reads back to exactly the same double, with ".0" after whole numbers
// (0.05, 0.1, 1.0, 100.0), and exponent form once the decimal point would sit
// more than four places before the first digit or more than sixteen after it
// (1e-05, 1.5e-07, 1e+16). Infinities and NaN come out as "inf", "-inf", "nan".
// The text never follows the locale.
std::string format_number(double value);

// The longest text format_number writes ("-1.2345678901234567e-308" and the
// like), with room to spare.
inline constexpr std::size_t kMaxNumberText = 32;

// The same text written into [first, first + kMaxNumberText), for callers
// that must not allocate; returns the end of what was written.
char* write_number(char* first, double value);

}  // namespace velodial
