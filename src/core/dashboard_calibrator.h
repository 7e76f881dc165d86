#pragma once

// Finding the dashboard's sample points from pictures alone: no layout is
// known beforehand. The pictures are captures of the game window's inside
// (or normalized frames), in time order where they come from a recording.
//
// The game's 320 x 200 picture reaches the normalized frame through two
// nearest-neighbour scalings, so every game pixel is a block of uneven size;
// the calibrator reads each picture back at the block middles and works on
// game pixels. Over the cockpit pictures, a pixel that switches between one
// dark and one light colour is part of something that shows a value: LCD
// segments, bar cells, knob marks. Each is recognised by its shape and by
// how it changes: a digit is three horizontals and four corner verticals
// whose dark set is a numeral on every picture, a bar graph is a row of
// equal cells whose dark part grows from the left, the knob is nine marks of
// which exactly one is dark. Every point it settles on is then read back
// through the dashboard reader itself, with the reader's fixed rule.

#include <optional>
#include <string>
#include <vector>

#include "core/dashboard_reader.h"
#include "core/geometry.h"
#include "core/image.h"

namespace velodial {

struct CalibrationOptions {
  // Which of the two four-digit numbers shows the engine speed, counted from
  // 1 in reading order (top to bottom, then left to right); the other one is
  // the fuel. Nothing: told from how the values change.
  std::optional<int> rpm_group;
  // The same for the two three-digit numbers: which one shows the road speed
  // (the other is the temperature).
  std::optional<int> speed_group;
};

// A reference pixel of the cockpit view found by the calibrator.
struct FoundReferencePixel {
  std::string label;
  Point at;  // in the normalized frame
  Rgb colour;
};

// What a problem of the calibration lacks, so that a caller can tell the
// driver which part of the drive to do again.
enum class CalibrationGap {
  invalid,
  pictures,         // no pictures at all
  changing_values,  // the numbers did not change enough to be found and named
  bar_graphs,       // a bar graph never moved
  boost_knob,       // the knob was not seen in all nine positions
  other_view,       // nothing tells the cockpit view from the other views
  misread,          // the found layout does not read every picture as it was seen
};

struct CalibrationResult {
  // Set only when every part of the dashboard was found and the found
  // layout reads every cockpit picture; then `reference_pixels` holds the
  // pixels of the cockpit-view test.
  std::optional<DashboardLayout> layout;
  std::vector<FoundReferencePixel> reference_pixels;
  // What was found and how sure it is, a line each.
  std::vector<std::string> found;
  // What the pictures cannot settle and how to get it, a line each; empty
  // when `layout` is set.
  std::vector<std::string> problems;
  // What each problem lacks, one for each line of `problems`.
  std::vector<CalibrationGap> gaps;
  // Whether the pictures showed a cockpit view with LCD digits: only then
  // were the bar graphs, the knob and the other views looked for, so only
  // then does a gap missing from `gaps` mean that part was seen.
  bool cockpit_view_found = false;
};

// Calibrates from the captures (any size; black borders are cut away as the
// frame cycle does). The captures are in time order.
CalibrationResult calibrate_dashboard(const std::vector<Image>& captures,
                                      const CalibrationOptions& options = {});

// The text of a "dash_reader.ini" for a layout of 17 digits, with section
// names that say what each digit shows.
std::string dash_reader_text(const DashboardLayout& layout);

// The entries of a `Cockpit detection` section, "label = x, y, r, g, b" a
// line each, each ending with `newline`.
std::string cockpit_detection_entries(const std::vector<FoundReferencePixel>& pixels,
                                      const std::string& newline = "\n");

}  // namespace velodial

namespace velodial {

// The text of a main settings file with its `Cockpit detection` section's
// entries replaced by `pixels`, written right below its header: every other
// byte is kept, comments and blank lines inside the section too. A file without the section gets it
// at its end. Lines are ended as the file ends its first line.
std::string with_cockpit_detection(const std::string& text,
                                   const std::vector<FoundReferencePixel>& pixels);

}  // namespace velodial
