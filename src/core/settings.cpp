/*
 * Reads INI-style settings text into sections of entries and hands out typed values. Parsing
 * stores each value raw with its line number; %(key)s references are expanded only when a value is
 * read. A getter finds the entry in the asked section or else in the DEFAULT one, expands it,
 * converts it strictly, and throws a SettingsError naming the file, key and section when that
 * fails. The file name, its directory and the key-case rule are set at loading and shared by the
 * later calls.
 */
#include "core/settings.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <fstream>
#include <limits>
#include <sstream>

#include "core/ascii.h"
#include "core/console.h"

namespace velodial {
namespace {

// Matched exactly, letter case included. This section is held apart from the others: it lends its
// entries to them, but cannot be asked for by name itself.
constexpr std::string_view kDefaultSection = "DEFAULT";
// Interpolation that nests deeper than this is taken for a loop.
constexpr int kMaxInterpolationDepth = 10;
// A value may grow through %(key)s references, but not without bound: ten
// nested keys that each name the one below several times would expand to
// gigabytes. Keys that expand to nothing make the same blow-up in time, so the
// references followed for one value are bounded too.
constexpr std::size_t kMaxExpandedBytes = 64 * 1024;
constexpr std::size_t kMaxReferences = 10000;

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\f' || c == '\v' || c == '\r'; }

// The result is a view into the caller's text, which must outlive it.
std::string_view trim(std::string_view s) {
  while (!s.empty() && (is_blank(s.front()) || s.front() == '\n')) s.remove_prefix(1);
  while (!s.empty() && (is_blank(s.back()) || s.back() == '\n')) s.remove_suffix(1);
  return s;
}

std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = ascii_lower(c);
  return out;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

std::string quote(std::string_view s) {
  std::string out;
  out.reserve(s.size() + 2);
  out += '"';
  out += s;
  out += '"';
  return out;
}

std::string at_line(const std::string& file, int line) {
  return line > 0 ? file + ", line " + std::to_string(line) : file;
}

}  // namespace

// The whole text must be one integer, blanks around it aside; "12a", "1 2" and an empty text give
// nothing.
std::optional<long long> parse_integer(std::string_view text) {
  text = trim(text);
  if (text.empty()) return std::nullopt;
  std::string_view digits = text;
  bool negative = false;
  if (digits.front() == '+' || digits.front() == '-') {
    negative = digits.front() == '-';
    digits.remove_prefix(1);
  }
  // from_chars would take a '-' of its own and stop quietly at a stray character. Checking first
  // rejects "--5", which would otherwise come out as 5.
  if (digits.empty() ||
      !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return std::nullopt;
  }
  long long value = 0;
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (ec != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  // The value was read without its sign, so it is never negative here and negating it cannot
  // overflow.
  return negative ? -value : value;
}

// Checks the spelling first and converts afterwards, because from_chars alone would also take
// "inf" and "nan". "5.", ".5" and "1e3" pass; ".", "1e" and "0x10" do not.
std::optional<double> parse_number(std::string_view text) {
  text = trim(text);
  if (text.empty()) return std::nullopt;
  // Decimal notation only: digits, one point, an optional exponent.
  std::size_t i = 0;
  if (text[i] == '+' || text[i] == '-') ++i;
  std::size_t mantissa_digits = 0;
  while (i < text.size() && is_digit(text[i])) ++i, ++mantissa_digits;
  if (i < text.size() && text[i] == '.') {
    ++i;
    while (i < text.size() && is_digit(text[i])) ++i, ++mantissa_digits;
  }
  if (mantissa_digits == 0) return std::nullopt;
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    std::size_t exponent_digits = 0;
    while (i < text.size() && is_digit(text[i])) ++i, ++exponent_digits;
    if (exponent_digits == 0) return std::nullopt;
  }
  if (i != text.size()) return std::nullopt;
  // from_chars reads the decimal point whatever the locale (strtod would
  // follow LC_NUMERIC and stop at the '.' under a comma-decimal locale).
  // It takes no leading '+'.
  if (text.front() == '+') text.remove_prefix(1);
  double value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // A well-formed number can still be too large for a double, such as 1e999.
  if (ec != std::errc() || end != text.data() + text.size() || !std::isfinite(value)) {
    return std::nullopt;
  }
  return value;
}

// Each piece must be an integer, so "10, 20" gives {10, 20}, while "", "1,,2" and "1,2," give
// nothing. A returned list therefore holds at least one value.
std::optional<std::vector<long long>> parse_integer_list(std::string_view text) {
  std::vector<long long> values;
  std::size_t start = 0;
  while (true) {
    const std::size_t comma = text.find(',', start);
    const auto piece = text.substr(
        start, comma == std::string_view::npos ? std::string_view::npos : comma - start);
    const auto value = parse_integer(piece);
    if (!value) return std::nullopt;
    values.push_back(*value);
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
  return values;
}

// Uses the error-code form so that a failure falls back to the name as given instead of throwing.
std::filesystem::path absolute_path(const std::filesystem::path& name) {
  std::error_code ec;
  auto path = std::filesystem::absolute(name, ec);
  return ec ? name : path;
}

// The full path is printed before the check, so the user sees where the file was looked for. A
// directory or a failed query counts as not found.
bool announce_settings_file(std::string_view announcement, const std::filesystem::path& name) {
  say(std::string(announcement) + absolute_path(name).string());
  std::error_code ec;
  if (!std::filesystem::is_regular_file(name, ec)) {
    say("Configuration file not found!");
    return false;
  }
  return true;
}

SettingsFile SettingsFile::load(const std::filesystem::path& path, std::string display_name,
                                KeyCase key_case) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw SettingsError(display_name + ": cannot be read");
  std::ostringstream text;
  text << in.rdbuf();
  if (in.bad()) throw SettingsError(display_name + ": cannot be read");
  SettingsFile file = parse(text.str(), std::move(display_name), key_case);
  // get_path() resolves relative paths against this directory. Text given straight to parse() does
  // not have it set.
  file.dir_ = path.parent_path();
  return file;
}

// Works line by line. The order of the tests matters: blank lines and comments go first, then
// continuations, then headers, then entries. So a deeper-indented line continues the value above
// even when it looks like "[x]" or "a = b", and a blank or comment line in between does not end
// that value.
SettingsFile SettingsFile::parse(std::string_view text, std::string display_name,
                                 KeyCase key_case) {
  SettingsFile file;
  file.name_ = std::move(display_name);
  file.key_case_ = key_case;

  Section* current = nullptr;
  Entry* last_entry = nullptr;  // the entry a deeper-indented line continues
  std::size_t last_entry_indent = 0;
  int line_number = 0;
  std::size_t pos = 0;
  if (text.substr(0, 3) == "\xEF\xBB\xBF") pos = 3;  // a byte-order mark is not content

  // A last line without a newline leaves pos one past the size, which ends the loop; with a
  // newline pos equals the size and the break below ends it.
  while (pos <= text.size()) {
    if (pos == text.size()) break;
    std::size_t end = text.find('\n', pos);
    if (end == std::string_view::npos) end = text.size();
    std::string_view raw = text.substr(pos, end - pos);
    pos = end + 1;
    ++line_number;
    if (!raw.empty() && raw.back() == '\r') raw.remove_suffix(1);

    const std::string_view stripped = trim(raw);
    if (stripped.empty()) continue;
    // Only whole lines are comments: "a = 1 # x" has the value "1 # x".
    if (stripped.front() == '#' || stripped.front() == ';') continue;

    std::size_t indent = 0;
    while (indent < raw.size() && is_blank(raw[indent])) ++indent;

    // Compared with the entry's own indent, so an indented entry needs a still deeper line. "key =
    // a" followed by "  b" gives "a\nb".
    if (last_entry != nullptr && indent > last_entry_indent) {
      last_entry->value += '\n';
      last_entry->value += stripped;
      continue;
    }

    if (stripped.front() == '[') {
      // The last bracket closes the name, so "[a]b]" is the section "a]b", and text after that
      // bracket is ignored. "[]" has no name and falls through to the entry rules.
      const std::size_t close = stripped.rfind(']');
      if (close != std::string_view::npos && close > 1) {
        std::string name(stripped.substr(1, close - 1));
        const bool is_default = name == kDefaultSection;
        const bool seen =
            is_default ? file.defaults_.has_value() : file.find_section(name) != nullptr;
        if (seen) {
          throw SettingsError(at_line(file.name_, line_number) + ": duplicate section [" + name +
                              "]");
        }
        if (is_default) {
          file.defaults_ = Section{name, line_number, {}};
          current = &*file.defaults_;
        } else {
          file.sections_.push_back(Section{name, line_number, {}});
          current = &file.sections_.back();
        }
        // An indented line right below a header must start a new entry, not extend the last one of
        // the section before.
        last_entry = nullptr;
        continue;
      }
    }

    // The first separator of either kind splits the line: "a:b=c" is key "a" with value "b=c".
    const std::size_t sep = stripped.find_first_of("=:");
    if (sep == std::string_view::npos) {
      throw SettingsError(at_line(file.name_, line_number) +
                          ": not a section header, an entry or a comment: " + quote(stripped));
    }
    // Normalized before the duplicate check, so under KeyCase::fold "Key" and "key" collide.
    const std::string key = file.normalize_key(trim(stripped.substr(0, sep)));
    if (key.empty()) {
      throw SettingsError(at_line(file.name_, line_number) +
                          ": entry without a key: " + quote(stripped));
    }
    if (current == nullptr) {
      throw SettingsError(at_line(file.name_, line_number) + ": key " + quote(key) +
                          " comes before the first section header");
    }
    // Looks in this section only; a key that DEFAULT has too is allowed and overrides it.
    if (file.find_entry(*current, key) != nullptr) {
      throw SettingsError(at_line(file.name_, line_number) + ": duplicate key " + quote(key) +
                          " in section [" + current->name + "]");
    }
    current->entries.push_back(
        Entry{key, std::string(trim(stripped.substr(sep + 1))), line_number});
    // Taken anew after each push_back, which may have moved the entries.
    last_entry = &current->entries.back();
    last_entry_indent = indent;
  }
  // Sections live in a vector that grew while parsing; pointers above were
  // only used while no later push_back could move them.
  return file;
}

// Stored keys went through this in parse(), so a key to be looked up must go through it too before
// find_entry.
std::string SettingsFile::normalize_key(std::string_view key) const {
  return key_case_ == KeyCase::fold ? lower(key) : std::string(key);
}

// Names in file order, without DEFAULT.
std::vector<std::string> SettingsFile::sections() const {
  std::vector<std::string> names;
  names.reserve(sections_.size());
  for (const auto& s : sections_) names.push_back(s.name);
  return names;
}

const SettingsFile::Section* SettingsFile::find_section(std::string_view section) const {
  for (const auto& s : sections_) {
    if (s.name == section) return &s;
  }
  return nullptr;
}

// Compares exactly and does not fall back to DEFAULT; callers normalize the key and do the
// fallback.
const SettingsFile::Entry* SettingsFile::find_entry(const Section& s, std::string_view key) const {
  for (const auto& e : s.entries) {
    if (e.key == key) return &e;
  }
  return nullptr;
}

bool SettingsFile::has_section(std::string_view section) const {
  return find_section(section) != nullptr;
}

// Does not expand the value, so get() may still throw for a key reported here.
bool SettingsFile::has_key(std::string_view section, std::string_view key) const {
  const Section* s = find_section(section);
  if (s == nullptr) return false;
  const std::string k = normalize_key(key);
  return find_entry(*s, k) != nullptr || (defaults_ && find_entry(*defaults_, k) != nullptr);
}

// The section must exist even if DEFAULT has the key. The reference points into this object's own
// entries.
const SettingsFile::Entry& SettingsFile::lookup(std::string_view section,
                                                std::string_view key) const {
  const Section* s = find_section(section);
  if (s == nullptr) {
    throw SettingsError(name_ + ": missing section [" + std::string(section) +
                        "] (looking for key " + quote(key) + ")");
  }
  const std::string k = normalize_key(key);
  if (const Entry* e = find_entry(*s, k)) return *e;
  if (defaults_) {
    if (const Entry* e = find_entry(*defaults_, k)) return *e;
  }
  throw SettingsError(name_ + ": missing key " + quote(key) + " in section [" +
                      std::string(section) + "]");
}

// State shared by all levels of one expansion, so that the size and reference limits count the
// whole value and not each level. top is the entry asked for, named when a limit is passed.
struct SettingsFile::Expansion {
  std::string_view section;
  const Entry& top;
  std::string out;
  std::size_t references = 0;
};

// References are resolved from the section asked for, even when the entry came from DEFAULT. With
// "dir = %(base)s/x" in DEFAULT, each section gets its own base.
std::string SettingsFile::interpolate(std::string_view section, const Entry& entry) const {
  Expansion expansion{section, entry, {}, 0};
  expand(expansion, entry, 0);
  // out is a member, so without the move it would be copied.
  return std::move(expansion.out);
}

// Appends the expanded value of entry to x.out and calls itself for each reference. Output is not
// scanned again, so "%%(a)s" stays the literal text "%(a)s".
void SettingsFile::expand(Expansion& x, const Entry& entry, int depth) const {
  // The entry asked for is depth 0, so ten levels of references pass and the eleventh throws. A
  // key that names itself ends here.
  if (depth > kMaxInterpolationDepth) {
    throw SettingsError(at_line(name_, entry.line) + ": key " + quote(entry.key) + " in section [" +
                        std::string(x.section) + "]: %(...)s references loop or nest too deeply");
  }
  const auto too_big = [&](const std::string& what) {
    throw SettingsError(at_line(name_, x.top.line) + ": key " + quote(x.top.key) + " in section [" +
                        std::string(x.section) + "]: " + what);
  };
  const auto too_long = [&] {
    too_big("the value, with its %(...)s references expanded, is longer than " +
            std::to_string(kMaxExpandedBytes / 1024) + " KB");
  };
  const std::string& value = entry.value;
  // Checked as the value grows, so that a blow-up stops before anything big
  // is built.
  const auto append = [&](std::string_view text) {
    if (x.out.size() + text.size() > kMaxExpandedBytes) too_long();
    x.out += text;
  };
  for (std::size_t i = 0; i < value.size(); ++i) {
    if (value[i] != '%') {
      // Copies the plain text up to the next percent sign, or to the end, in one piece.
      const std::size_t percent = std::min(value.find('%', i), value.size());
      append(std::string_view(value).substr(i, percent - i));
      // The loop's ++i then lands on the percent sign. In "ab%%c" percent is 2, i becomes 1, and
      // the next round starts at 2.
      i = percent - 1;
      continue;
    }
    if (i + 1 < value.size() && value[i + 1] == '%') {
      append("%");
      ++i;
      continue;
    }
    if (i + 1 < value.size() && value[i + 1] == '(') {
      const std::size_t close = value.find(")s", i + 2);
      if (close != std::string::npos) {
        const std::string ref = value.substr(i + 2, close - (i + 2));
        // Same search order as lookup(), but a failure here names the entry that holds the
        // reference.
        const Section* s = find_section(x.section);
        const std::string k = normalize_key(ref);
        const Entry* target = s ? find_entry(*s, k) : nullptr;
        if (target == nullptr && defaults_) target = find_entry(*defaults_, k);
        if (target == nullptr) {
          throw SettingsError(at_line(name_, entry.line) + ": key " + quote(entry.key) +
                              " in section [" + std::string(x.section) + "]: %(" + ref +
                              ")s names no key of the section");
        }
        if (++x.references > kMaxReferences) {
          too_big("the value follows more than " + std::to_string(kMaxReferences) +
                  " %(...)s references");
        }
        expand(x, *target, depth + 1);
        // Moves to the 's'; the loop's ++i steps past it. In "%(dir)s/x" close is 5, i becomes 6
        // and reading resumes at the '/'.
        i = close + 1;
        continue;
      }
    }
    // Also reached by a "%(" that no ")s" follows.
    throw SettingsError(at_line(name_, entry.line) + ": key " + quote(entry.key) + " in section [" +
                        std::string(x.section) +
                        "]: a lone % sign (write %% for a percent sign, %(key)s for another key)");
  }
}

// Keys of DEFAULT come first, in its order and with the section's own value where it has one, then
// the section's remaining keys. DEFAULT {a, b} and a section {b, c} give a, b, c, with b from the
// section.
std::vector<std::pair<std::string, std::string>> SettingsFile::entries(
    std::string_view section) const {
  const Section* s = find_section(section);
  if (s == nullptr) throw SettingsError(name_ + ": missing section [" + std::string(section) + "]");
  std::vector<std::pair<std::string, std::string>> out;
  std::vector<const Entry*> chosen;
  if (defaults_) {
    for (const auto& d : defaults_->entries) {
      const Entry* own = find_entry(*s, d.key);
      chosen.push_back(own ? own : &d);
    }
  }
  for (const auto& e : s->entries) {
    if (!defaults_ || find_entry(*defaults_, e.key) == nullptr) chosen.push_back(&e);
  }
  out.reserve(chosen.size());
  // Each value is bounded, but many short entries that each name a long one
  // would still add up: what references add to the whole list is bounded too.
  std::size_t grown = 0;
  for (const Entry* e : chosen) {
    std::string value = interpolate(section, *e);
    // Sizes are unsigned, so a value that shrank, as "%%" does, must be left out or the difference
    // would wrap.
    if (value.size() > e->value.size()) grown += value.size() - e->value.size();
    if (grown > kMaxExpandedBytes) {
      throw SettingsError(at_line(name_, e->line) + ": key " + quote(e->key) + " in section [" +
                          std::string(section) +
                          "]: the section's %(...)s references add more than " +
                          std::to_string(kMaxExpandedBytes / 1024) + " KB to its values");
    }
    out.emplace_back(e->key, std::move(value));
  }
  return out;
}

// Works for a missing section or key as well: the line stays 0 and the message carries no line
// number.
std::string SettingsFile::describe(std::string_view section, std::string_view key,
                                   std::string_view what) const {
  int line = 0;
  if (const Section* s = find_section(section)) {
    const std::string k = normalize_key(key);
    const Entry* e = find_entry(*s, k);
    if (e == nullptr && defaults_) e = find_entry(*defaults_, k);
    if (e != nullptr) line = e->line;
  }
  return at_line(name_, line) + ": key " + quote(key) + " in section [" + std::string(section) +
         "]: " + std::string(what);
}

// Never returns normally. The getters rely on this when they read an optional right after the
// check that calls it.
void SettingsFile::fail(std::string_view section, std::string_view key,
                        std::string_view what) const {
  throw SettingsError(describe(section, key, what));
}

// Expands anew on each call and returns its own copy; a missing section, a missing key or a bad
// reference throws.
std::string SettingsFile::get(std::string_view section, std::string_view key) const {
  return interpolate(section, lookup(section, key));
}

long long SettingsFile::get_int(std::string_view section, std::string_view key) const {
  const std::string text = get(section, key);
  const auto value = parse_integer(text);
  if (!value) fail(section, key, quote(text) + " is not an integer");
  // Every integer setting ends up in an int; a larger one is a typing error.
  if (*value < std::numeric_limits<int>::min() || *value > std::numeric_limits<int>::max()) {
    fail(section, key, quote(text) + " is out of range");
  }
  return *value;
}

double SettingsFile::get_number(std::string_view section, std::string_view key) const {
  const std::string text = get(section, key);
  const auto value = parse_number(text);
  if (!value) fail(section, key, quote(text) + " is not a number");
  return *value;
}

Point SettingsFile::get_point(std::string_view section, std::string_view key) const {
  const std::string text = get(section, key);
  const auto values = parse_integer_list(text);
  if (!values || values->size() != 2) {
    fail(section, key, quote(text) + " is not a point (two integers x, y)");
  }
  // Within these bounds the casts to int below lose nothing.
  const auto fits = [](long long v) { return v >= -1000000 && v <= 1000000; };
  if (!fits((*values)[0]) || !fits((*values)[1]))
    fail(section, key, quote(text) + " is out of range");
  return Point{static_cast<int>((*values)[0]), static_cast<int>((*values)[1])};
}

// Only "on" is true, in any letter case; other text, "true" and "1" included, is false without an
// error, while a missing key still throws. The view from trim() is copied by lower() before the
// temporary string ends.
bool SettingsFile::get_flag(std::string_view section, std::string_view key) const {
  return lower(trim(get(section, key))) == "on";
}

// A relative value is taken from dir_, while an absolute one replaces it, as the path operator /
// does.
std::filesystem::path SettingsFile::get_path(std::string_view section, std::string_view key) const {
  return absolute_path(dir_ / std::filesystem::path(get(section, key)));
}

}  // namespace velodial
