#pragma once

// What every fuzz target shares: the input as text, and the rule that bad
// input may only ever end in a SettingsError.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/settings.h"

namespace velodial::fuzz {

inline std::string_view as_text(const std::uint8_t* data, std::size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

// Runs a look-up that may reject its input: a SettingsError is an answer,
// anything else escapes and the fuzzer reports it.
template <typename F>
void settings_may_fail(F&& read) {
  try {
    read();
  } catch (const SettingsError&) {
  }
}

// Every text written before a separator on any line, trimmed: the keys the
// file may hold, found without the reader, so that look-ups are tried even
// where listing a section fails.
inline std::vector<std::string> candidate_keys(std::string_view text) {
  std::vector<std::string> keys;
  std::size_t start = 0;
  while (start < text.size() && keys.size() < 32) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view line = text.substr(start, end - start);
    const std::size_t sep = line.find_first_of("=:");
    if (sep != std::string_view::npos) {
      std::string_view key = line.substr(0, sep);
      while (!key.empty() && (key.front() == ' ' || key.front() == '\t')) key.remove_prefix(1);
      while (!key.empty() && (key.back() == ' ' || key.back() == '\t')) key.remove_suffix(1);
      keys.emplace_back(key);
    }
    start = end + 1;
  }
  return keys;
}

}  // namespace velodial::fuzz
