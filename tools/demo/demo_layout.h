#pragma once

// How the demo game lays out its dashboard: where the numbers, bar graphs,
// boost knob and reference badge stand, how large and thick the digits are,
// and the colours. The default is the bundled demo's own dashboard; a layout
// file draws another one, so that finding a dashboard from its pictures can
// be tried on dashboards nobody measured beforehand.
//
// All positions and sizes are pixels of the 320 x 200 game picture.

#include <array>
#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "core/geometry.h"
#include "core/image.h"

namespace velodial::demo {

// The six numbers in the order of the reader's digit table.
enum class Number { rpm, boost, temp, fuel, speed, gear };
inline constexpr int kNumberCount = 6;
// Digits of each number, in the same order: 4, 2, 3, 4, 3, 1.
inline constexpr std::array<int, kNumberCount> kNumberDigits = {4, 2, 3, 4, 3, 1};

// A rectangle in pixels: left, top, width, height.
struct PixelRect {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
  friend bool operator==(const PixelRect&, const PixelRect&) = default;
};

struct DemoLayout {
  // A name for messages and the written reader layout's header: the layout
  // file's stem. Empty for the bundled default.
  std::string name;

  // Seven-segment digits: a digit_width x digit_height box, segments
  // segment_thickness pixels thick, digits digit_pitch apart.
  int digit_width = 8;
  int digit_height = 14;
  int segment_thickness = 2;
  int digit_pitch = 10;
  // Whether a segment that is off is drawn in `unlit` (a faint ghost, as
  // real LCDs show it) or not at all (the LCD's background).
  bool unlit_visible = true;
  // Whether leading zeros of a number are left blank ("  850") or shown
  // ("0850"). The units and the fuel's decimals always show.
  bool blank_leading_zeros = true;
  // The top-left corner of each number's LCD window, in Number order.
  std::array<Point, kNumberCount> numbers = {{
      {8, 140},
      {56, 140},
      {84, 140},
      {8, 168},
      {58, 168},
      {96, 168},
  }};

  // Bar graphs: eight cells per row, bar_cell_pitch apart, each
  // bar_cell_width wide (drawn at the right of its pitch) and bar_height
  // tall; bars_x is the left of the first cell's pitch. Rows: front rollbar,
  // rear rollbar, brake bias.
  int bars_x = 214;
  std::array<int, 3> bar_rows = {142, 148, 154};
  int bar_cell_pitch = 4;
  int bar_cell_width = 3;
  int bar_height = 3;

  // The boost knob: nine square dots of knob_dot_size on a circle of
  // knob_radius around knob_centre, from lower left clockwise to lower right.
  Point knob_centre = {284, 158};
  int knob_radius = 10;
  int knob_dot_size = 2;

  // The top-left corner of the reference badge (28 x 7) and of the ten
  // shift lights (59 x 4).
  Point badge = {142, 187};
  Point shift_lights = {130, 133};

  // Where the dashboard panel starts; the track view fills the picture
  // above it.
  int panel_top = 128;

  // Colours.
  Rgb lcd_background = {180, 192, 160};
  Rgb lit = {36, 42, 38};       // a segment, bar cell or knob dot that is on
  Rgb unlit = {168, 180, 150};  // a segment or bar cell that is off
  Rgb panel = {56, 58, 66};
  Rgb panel_rim = {104, 106, 118};
  Rgb label = {200, 204, 214};
  Rgb knob_plate = {170, 172, 180};
  Rgb knob_dot_off = {214, 218, 226};
  Rgb knob_dot_on = {24, 26, 30};
  Rgb knob_hub = {60, 62, 72};

  friend bool operator==(const DemoLayout&, const DemoLayout&) = default;
};

// The bundled demo's dashboard.
const DemoLayout& default_demo_layout();

// What is wrong with a layout: elements outside the panel or overlapping,
// digits too small for their segments, sizes out of range, and colours the
// reader's fixed rule cannot tell apart (see readable_colours). Empty when
// the layout can be drawn and read exactly.
std::vector<std::string> layout_problems(const DemoLayout& layout);

// The reader takes a sample pixel for "on" when the mean of its channels is
// below 128, whatever its hue. So it can read a dashboard whose marks that
// are on (segments, bar cells, the selected knob dot) are dark and whose
// marks that are off, and the background around them, are light: any hue,
// dark on light. Light marks on a dark ground (a glowing display) cannot be
// read by that rule at all. A margin of 8 levels on either side of 128 keeps
// the rule's answer through the DOS game's 6-bit palette. Empty when the
// colours are readable; otherwise one line per colour that is not.
std::vector<std::string> unreadable_colours(const DemoLayout& layout);

// The geometry the picture is drawn with and the reader's sample points are
// derived from, so that the two cannot drift apart.
inline constexpr int kDigitCount = 17;
inline constexpr int kLcdPadding = 2;
// The LCD window of a number, and its label's top-left corner.
PixelRect lcd_window(const DemoLayout& layout, Number number);
// Top-left corners of the 17 digits, in the reader's order.
std::array<Point, kDigitCount> digit_origins(const DemoLayout& layout);
// Segment `segment` (0 = a ... 6 = g) of the digit at `origin`.
PixelRect segment_rect(const DemoLayout& layout, Point origin, std::size_t segment);
// The fuel's decimal point.
PixelRect decimal_point_rect(const DemoLayout& layout);
// Cell `cell` (0 to 7) of bar row `row` (0 front, 1 rear, 2 brake).
PixelRect bar_cell_rect(const DemoLayout& layout, int row, int cell);
// The LCD window behind the three bars: it reaches well past the eighth cell,
// where the reader's ninth sample must land on unlit background.
PixelRect bars_window(const DemoLayout& layout);
// Knob dot `position` (1 to 9).
PixelRect knob_dot_rect(const DemoLayout& layout, int position);
int knob_plate_radius(const DemoLayout& layout);
// The badge's dark frame and its three squares of fixed colours.
PixelRect badge_frame(const DemoLayout& layout);
struct BadgeSquare {
  std::string_view label;
  PixelRect rect;
  Rgb colour;
};
std::array<BadgeSquare, 3> badge_squares(const DemoLayout& layout);
// Shift light `i` (0 to 9).
PixelRect shift_light_rect(const DemoLayout& layout, int i);

// Reads a layout file (the format is in tools/demo/layouts/README.md). Every
// key is optional and defaults to the bundled dashboard's value. Throws
// SettingsError naming the file, line, section and key for a bad value, an
// unknown section or key, and for a layout with problems.
DemoLayout read_demo_layout(const std::filesystem::path& path);
DemoLayout parse_demo_layout(std::string_view text, const std::string& display_name);

// The layout as a layout file, every key written: parse_demo_layout of it
// gives the same layout.
std::string demo_layout_text(const DemoLayout& layout);

}  // namespace velodial::demo
