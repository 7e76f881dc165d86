#pragma once

// The index of a recording: one line per picture, in time order, with what
// the live run read and decided from it. Plain text with tab-separated
// fields, so that a driver can read it and attach it to a report:
//
//   000001.png <TAB> 0 <TAB> (0, 40, 640, 440) <TAB> in cockpit view <TAB> Readings: rpm 6420, …
//   000002.png <TAB> 50 <TAB> (0, 40, 640, 440) locked <TAB> not in cockpit view <TAB> -
//
// Lines starting with "#" are remarks (the first line names the fields).

#include <optional>
#include <string>
#include <string_view>

#include "core/dashboard_reader.h"
#include "core/geometry.h"

namespace velodial {

inline constexpr char kRecordingsFolder[] = "recordings";
inline constexpr char kRecordingIndexFile[] = "index.txt";
inline constexpr char kRecordingIndexHeader[] =
    "# picture\tms since the start\tcrop box\tcockpit view\treadings";

// What a frame cycle made of one capture.
struct TickVerdict {
  // The box the frame was cut with, in capture pixels; `box_locked` when it
  // was the pinned one rather than the automatic crop.
  CropBox box;
  bool box_locked = false;
  // The dashboard's readings; none outside the cockpit view.
  std::optional<DashboardReadings> readings;
  friend bool operator==(const TickVerdict&, const TickVerdict&) = default;
};

// One line of the index, as written.
struct IndexEntry {
  std::string picture;  // "000001.png"
  long long ms = 0;     // since the recording started
  CropBox box;
  bool box_locked = false;
  bool in_cockpit_view = false;
  std::string readings;  // readings_text() of the readings; empty outside the view
};

IndexEntry index_entry(std::string picture, long long ms, const TickVerdict& verdict);

// The line, without its newline.
std::string index_line(const IndexEntry& entry);

// A line read back; nothing when it is not one index_line() writes.
std::optional<IndexEntry> parse_index_line(std::string_view line);

// "in cockpit view" or "not in cockpit view".
const char* cockpit_view_text(bool in_view);

}  // namespace velodial
