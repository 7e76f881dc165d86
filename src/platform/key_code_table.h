#pragma once

#include <array>
#include <cstddef>

#include "core/key_names.h"

namespace velodial {

// One row of a keyboard backend's table: how the backend names `key`.
template <typename Code>
struct KeyCodeEntry {
  Key key;
  Code code;
};

// A keyboard backend's code for every key of the vocabulary, looked up by
// key. It is made at compile time from the backend's table, one row a key;
// a table that lacks a key or names one twice does not compile.
template <typename Code>
class KeyCodeTable {
 public:
  static constexpr std::size_t key_count = static_cast<std::size_t>(Key::count_);

  template <std::size_t N>
  consteval explicit KeyCodeTable(const KeyCodeEntry<Code> (&entries)[N]) {
    static_assert(N == key_count - 1, "every key needs its code");
    std::array<bool, key_count> seen{};
    for (const KeyCodeEntry<Code>& e : entries) {
      const std::size_t k = index(e.key);
      // A throw is no constant expression: the table fails to compile here.
      if (k == 0 || k >= key_count || seen[k]) {
        throw "a key appears twice in the table, another not at all";
      }
      seen[k] = true;
      by_key_[k] = e.code;
    }
  }

  // The code of `key`; Code{} for Key::none.
  constexpr Code operator[](Key key) const {
    if (key == Key::none || key >= Key::count_) return Code{};
    return by_key_[index(key)];
  }

 private:
  static constexpr std::size_t index(Key key) { return static_cast<std::size_t>(key); }

  std::array<Code, key_count> by_key_{};
};

}  // namespace velodial
