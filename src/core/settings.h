#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/geometry.h"
#include "core/startup_error.h"

namespace velodial {

// A problem in a settings file. The message names the file, the line where
// there is one, the section and the key; start-up prints it on the error
// stream and ends with status 1.
class SettingsError : public StartupError {
 public:
  using StartupError::StartupError;
};

// One INI-style settings file. Every look-up that fails throws SettingsError;
// the errors travel up to main, which reports them and ends the start-up.
class SettingsFile {
 public:
  enum class KeyCase {
    fold,  // keys are stored in lower case, so lookups ignore letter case
    keep,  // keys keep the case they are written in
  };

  struct Entry {
    std::string key;
    std::string value;  // raw text, before interpolation
    int line = 0;       // line of the key, 1-based
  };

  // Reads and parses a file. `display_name` is the name used in messages
  // (normally the file name as the user knows it). The file's directory is
  // where its relative paths lead (see get_path).
  static SettingsFile load(const std::filesystem::path& path, std::string display_name,
                           KeyCase key_case = KeyCase::fold);
  static SettingsFile parse(std::string_view text, std::string display_name,
                            KeyCase key_case = KeyCase::fold);

  const std::string& name() const { return name_; }
  // The directory the file was loaded from (empty for text parsed, or for a
  // file loaded by its bare name).
  const std::filesystem::path& directory() const { return dir_; }

  // Section names in file order; DEFAULT is never one of them.
  std::vector<std::string> sections() const;
  bool has_section(std::string_view section) const;
  bool has_key(std::string_view section, std::string_view key) const;

  // The section's entries as (key, interpolated value): the DEFAULT entries
  // first (overridden ones with the section's value), then the section's own.
  std::vector<std::pair<std::string, std::string>> entries(std::string_view section) const;

  // Typed look-ups. The key is matched with the file's key case.
  std::string get(std::string_view section, std::string_view key) const;
  long long get_int(std::string_view section, std::string_view key) const;
  double get_number(std::string_view section, std::string_view key) const;
  Point get_point(std::string_view section, std::string_view key) const;
  bool get_flag(std::string_view section, std::string_view key) const;
  // A relative path is taken from the file's directory: the one it was
  // loaded from, or the working directory for text parsed or a file loaded
  // by its bare name.
  std::filesystem::path get_path(std::string_view section, std::string_view key) const;

  // Builds an error message about one entry, in the common form
  // `file, line N: key "k" in section [S]: <what>`.
  std::string describe(std::string_view section, std::string_view key, std::string_view what) const;
  [[noreturn]] void fail(std::string_view section, std::string_view key,
                         std::string_view what) const;

 private:
  struct Section {
    std::string name;
    int line = 0;
    std::vector<Entry> entries;
  };

  const Section* find_section(std::string_view section) const;
  const Entry* find_entry(const Section& s, std::string_view key) const;
  // The entry for `key` in `section`, or in DEFAULT; throws when missing.
  const Entry& lookup(std::string_view section, std::string_view key) const;
  // One value being expanded: the entry asked for, and what it has grown to.
  struct Expansion;
  std::string interpolate(std::string_view section, const Entry& entry) const;
  void expand(Expansion& expansion, const Entry& entry, int depth) const;
  std::string normalize_key(std::string_view key) const;

  std::string name_;
  std::filesystem::path dir_;
  KeyCase key_case_ = KeyCase::fold;
  std::vector<Section> sections_;
  std::optional<Section> defaults_;
};

// Text conversions of the value forms, shared with readers that split values
// themselves. They return nothing when the text is not of the form.
std::optional<long long> parse_integer(std::string_view text);
std::optional<double> parse_number(std::string_view text);
std::optional<std::vector<long long>> parse_integer_list(std::string_view text);

// The absolute path of a file name resolved against the working directory.
std::filesystem::path absolute_path(const std::filesystem::path& name);

// Announces a settings file ("<announcement><absolute path>") and tests that it
// exists; when it does not, prints "Configuration file not found!" and returns
// false.
bool announce_settings_file(std::string_view announcement, const std::filesystem::path& name);

}  // namespace velodial
