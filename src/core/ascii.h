#pragma once

namespace velodial {

// Letter case folded by ASCII alone: settings keys and key names must mean the
// same under every locale, and the toolkit switches the C library's locale to
// the user's environment.
constexpr char ascii_lower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

}  // namespace velodial
