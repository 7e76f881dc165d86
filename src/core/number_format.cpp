/*
 * Formats a double as text without allocating until the final string is made. The standard library
 * supplies the shortest digits and the exponent; the code then takes these apart and lays them out
 * again in plain or exponent form. The small helpers each return the new end of the text, which is
 * how the output position travels through the steps.
 */
#include "core/number_format.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string_view>

namespace velodial {
namespace {

// Writes no terminating zero and checks no space: the caller's buffer must be large enough.
char* put(char* out, std::string_view text) {
  std::memcpy(out, text.data(), text.size());
  return out + text.size();
}

char* put_zeros(char* out, int count) {
  for (int i = 0; i < count; ++i) *out++ = '0';
  return out;
}

}  // namespace

char* write_number(char* out, double value) {
  if (std::isnan(value)) return put(out, "nan");
  if (std::isinf(value)) return put(out, value < 0 ? "-inf" : "inf");

  // The shortest round-trip digits come from to_chars in scientific form,
  // "d[.ddd]e±XX"; the layout is then chosen from the decimal exponent.
  char buffer[64];
  const auto [end, ec] =
      std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
  std::string_view text(buffer, static_cast<std::size_t>(end - buffer));

  if (text.front() == '-') {
    *out++ = '-';
    text.remove_prefix(1);
  }
  const auto e_pos = text.find('e');
  const std::string_view mantissa = text.substr(0, e_pos);
  int exponent = 0;
  const std::string_view exponent_text = text.substr(e_pos + 1);
  // from_chars accepts a '-' but no '+', so a plus sign is stepped over.
  std::from_chars(exponent_text.data() + (exponent_text.front() == '+' ? 1 : 0),
                  exponent_text.data() + exponent_text.size(), exponent);

  char digit_buffer[32] = {};
  int count = 0;
  for (char c : mantissa) {
    if (c != '.') digit_buffer[count++] = c;
  }
  const std::string_view digits(digit_buffer, static_cast<std::size_t>(count));
  // The decimal point sits `point` digits after the start of `digits`.
  const int point = exponent + 1;

  // 0.0001 has point -3 and stays plain; 0.00001 has point -4 and goes to exponent form.
  if (point > -4 && point <= 16) {
    // 0.05 arrives as "5e-02": point is -1, so "0.", one zero and "5" are written.
    if (point <= 0) {
      out = put(out, "0.");
      out = put_zeros(out, -point);
      return put(out, digits);
    }
    // 100 arrives as "1e+02": digit "1", point 3, so two zeros and ".0" follow.
    if (point >= count) {
      out = put(out, digits);
      out = put_zeros(out, point - count);
      return put(out, ".0");
    }
    out = put(out, digits.substr(0, static_cast<std::size_t>(point)));
    *out++ = '.';
    return put(out, digits.substr(static_cast<std::size_t>(point)));
  }

  *out++ = digits.front();
  if (count > 1) {
    *out++ = '.';
    out = put(out, digits.substr(1));
  }
  *out++ = 'e';
  *out++ = exponent < 0 ? '-' : '+';
  const int magnitude = std::abs(exponent);
  // Pads the exponent to at least two digits, as in 1e-05.
  if (magnitude < 10) *out++ = '0';
  return std::to_chars(out, out + 4, magnitude).ptr;
}

std::string format_number(double value) {
  char text[kMaxNumberText];
  return std::string(text, write_number(text, value));
}

}  // namespace velodial
