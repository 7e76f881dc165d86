// The settings reader on any text: parsing in both key modes, listing every
// section, every typed look-up of every key (with %(key)s interpolation), and
// the reference pixels. A rejected file must end in a SettingsError.

#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>

#include "core/cockpit_pixels.h"
#include "core/settings.h"
#include "fuzz_input.h"

using namespace velodial;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text = fuzz::as_text(data, size);
  const std::vector<std::string> keys = fuzz::candidate_keys(text);
  for (const auto key_case : {SettingsFile::KeyCase::fold, SettingsFile::KeyCase::keep}) {
    std::optional<SettingsFile> file;
    fuzz::settings_may_fail([&] { file.emplace(SettingsFile::parse(text, "fuzz.ini", key_case)); });
    if (!file) continue;

    std::vector<std::string> sections = file->sections();
    sections.emplace_back("DEFAULT");  // never a section: every look-up fails
    for (const std::string& section : sections) {
      fuzz::settings_may_fail([&] {
        for (const auto& [key, value] : file->entries(section)) {
          if (!file->has_key(section, key)) __builtin_trap();
          // Listing and looking up give the same value.
          if (file->get(section, key) != value) __builtin_trap();
        }
      });
      for (const std::string& key : keys) {
        (void)file->describe(section, key, "fuzz");
        fuzz::settings_may_fail([&] { (void)file->get(section, key); });
        // A key the section lacks fails the same way in every form.
        if (!file->has_key(section, key)) continue;
        fuzz::settings_may_fail([&] {
          const long long v = file->get_int(section, key);
          if (v < std::numeric_limits<int>::min() || v > std::numeric_limits<int>::max()) {
            __builtin_trap();
          }
        });
        fuzz::settings_may_fail([&] { (void)file->get_number(section, key); });
        fuzz::settings_may_fail([&] { (void)file->get_point(section, key); });
        fuzz::settings_may_fail([&] { (void)file->get_flag(section, key); });
        fuzz::settings_may_fail([&] { (void)file->get_path(section, key); });
      }
    }
    if (key_case == SettingsFile::KeyCase::keep) {
      fuzz::settings_may_fail([&] { (void)read_cockpit_pixels(*file); });
    }
  }
  // The value forms on their own.
  (void)parse_integer(text);
  (void)parse_number(text);
  (void)parse_integer_list(text);
  return 0;
}
