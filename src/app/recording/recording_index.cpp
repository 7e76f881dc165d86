/*
 * Turns what a frame cycle decided into one tab-separated line of text, and such a line back into
 * an entry. index_entry() flattens a verdict, index_line() joins its five fields, and
 * parse_index_line() splits a line and checks the fields against the same texts that the writer
 * uses, so the two must change together. One field that does not fit rejects the whole line.
 */
#include "app/recording/recording_index.h"

#include <charconv>
#include <vector>

#include "core/calibration.h"

namespace velodial {
namespace {

constexpr char kLocked[] = " locked";
constexpr char kNoReadings[] = "-";

std::vector<std::string_view> split_tabs(std::string_view line) {
  std::vector<std::string_view> fields;
  for (;;) {
    const std::size_t tab = line.find('\t');
    // Without a further tab, substr() takes the rest. Empty fields are kept, so n tabs give n + 1
    // fields. The views point into the caller's text and must not outlive it.
    fields.push_back(line.substr(0, tab));
    if (tab == std::string_view::npos) return fields;
    line.remove_prefix(tab + 1);
  }
}

template <class Int>
bool read_int(std::string_view text, Int& value) {
  const char* end = text.data() + text.size();
  const auto [ptr, ec] = std::from_chars(text.data(), end, value);
  // The whole text must be the number: "12x" stops before the end, and an empty text is an error.
  return ec == std::errc() && ptr == end;
}

// "(64, 0, 704, 480)", as box_text() writes it.
std::optional<CropBox> read_box(std::string_view text) {
  if (text.size() < 2 || text.front() != '(' || text.back() != ')') return std::nullopt;
  text = text.substr(1, text.size() - 2);
  int values[4] = {};
  for (int i = 0; i < 4; ++i) {
    // The fourth number runs to the end, so a fifth fails: of "1, 2, 3, 4, 5" the last piece is
    // "4, 5", which read_int() refuses.
    const std::size_t comma = i < 3 ? text.find(", ") : text.size();
    if (comma == std::string_view::npos || !read_int(text.substr(0, comma), values[i])) {
      return std::nullopt;
    }
    text.remove_prefix(i < 3 ? comma + 2 : comma);
  }
  return CropBox{values[0], values[1], values[2], values[3]};
}

}  // namespace

const char* cockpit_view_text(bool in_view) {
  return in_view ? "in cockpit view" : "not in cockpit view";
}

IndexEntry index_entry(std::string picture, long long ms, const TickVerdict& verdict) {
  IndexEntry entry;
  entry.picture = std::move(picture);
  entry.ms = ms;
  entry.box = verdict.box;
  entry.box_locked = verdict.box_locked;
  entry.in_cockpit_view = verdict.readings.has_value();
  if (verdict.readings) entry.readings = readings_text(*verdict.readings);
  return entry;
}

std::string index_line(const IndexEntry& e) {
  // Nothing is escaped: a tab inside the picture's name or the readings would make a sixth field,
  // which parse_index_line() refuses.
  return e.picture + '\t' + std::to_string(e.ms) + '\t' + box_text(e.box) +
         (e.box_locked ? kLocked : "") + '\t' + cockpit_view_text(e.in_cockpit_view) + '\t' +
         (e.in_cockpit_view ? e.readings : std::string(kNoReadings));
}

std::optional<IndexEntry> parse_index_line(std::string_view line) {
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  const std::vector<std::string_view> fields = split_tabs(line);
  if (fields.size() != 5 || fields[0].empty()) return std::nullopt;
  IndexEntry e;
  e.picture = std::string(fields[0]);
  if (!read_int(fields[1], e.ms) || e.ms < 0) return std::nullopt;
  std::string_view box = fields[2];
  constexpr std::string_view locked = kLocked;
  if (box.size() > locked.size() && box.substr(box.size() - locked.size()) == locked) {
    e.box_locked = true;
    box.remove_suffix(locked.size());
  }
  const std::optional<CropBox> read = read_box(box);
  if (!read) return std::nullopt;
  e.box = *read;
  if (fields[3] == cockpit_view_text(true)) {
    e.in_cockpit_view = true;
  } else if (fields[3] != cockpit_view_text(false)) {
    return std::nullopt;
  }
  if (e.in_cockpit_view) {
    if (fields[4].rfind("Readings: ", 0) != 0) return std::nullopt;
    e.readings = std::string(fields[4]);
  } else if (fields[4] != kNoReadings) {
    return std::nullopt;
  }
  return e;
}

}  // namespace velodial
