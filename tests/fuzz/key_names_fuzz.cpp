// Key names on any text: a name is either rejected or read as keys, and the
// canonical name of each key it reads is read back as that same key.

#include <cstddef>
#include <cstdint>

#include "core/key_names.h"
#include "fuzz_input.h"

using namespace velodial;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto combo = parse_key_name(fuzz::as_text(data, size));
  if (!combo) return 0;
  if (combo->empty()) __builtin_trap();
  for (const Key key : *combo) {
    if (key == Key::none || key >= Key::count_) __builtin_trap();
    const auto again = parse_key_name(key_name(key));
    if (!again || again->size() != 1 || again->front() != key) __builtin_trap();
  }
  return 0;
}
