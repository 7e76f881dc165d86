/*
 * Turns a handful of layout numbers into the rectangles of a dashboard, checks that those
 * rectangles and colours can be drawn and read back, and converts a layout to and from settings
 * text. The geometry functions are pure: each computes from the layout passed in, and
 * layout_problems calls the same functions when it tests for overlaps. Parsing starts from the
 * default layout, rejects unknown names, applies the keys that are present and then validates the
 * result as a whole. One table of fields, built on first use, drives the name check, the reading
 * and the writing, so a new setting needs one entry there.
 */
#include "tools/demo/demo_layout.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <functional>
#include <sstream>

#include "core/settings.h"

namespace velodial::demo {
namespace {

// Knob dot centres for a radius of 10, from lower left clockwise to lower
// right; other radii scale them.
constexpr std::array<Point, 9> kKnobDots = {{
    {-7, 7},
    {-10, 2},
    {-9, -4},
    {-6, -8},
    {0, -10},
    {6, -8},
    {9, -4},
    {10, 2},
    {7, 7},
}};

// Indexed by Number, so the order must follow that enum. The lengths matter too: layout_problems
// turns them into label boxes when it looks for overlaps.
constexpr std::array<std::string_view, kNumberCount> kNumberLabels = {"RPM",  "BOOST", "TEMP",
                                                                      "FUEL", "MPH",   "GEAR"};
// These are the keys of the [Numbers] section and also the names used in overlap messages. They
// differ from the labels in more than case: the number labelled MPH is set with the key Speed.
constexpr std::array<std::string_view, kNumberCount> kNumberKeys = {"Rpm",  "Boost", "Temp",
                                                                    "Fuel", "Speed", "Gear"};

// Rounds a * b / c to the nearest integer, halves away from zero.
int scaled(int a, int b, int c) {
  // Doubling both sides keeps the half exact in integers, and negatives are rounded by magnitude
  // so that mirrored offsets stay mirrored. With c = 10 and b = 15, a = 7 gives (210 + 10) / 20 =
  // 11 and a = -7 gives -11. c must be positive.
  const long long n = 2LL * a * b;
  const long long d = 2LL * c;
  return static_cast<int>(n >= 0 ? (n + c) / d : -((-n + c) / d));
}

// Positions count from 1, so 0 or 10 would index outside the table. y grows downwards, which is
// why the lower dots have positive y. Rounding each axis separately means a dot's real distance
// from the centre differs slightly from the radius.
Point knob_offset(const DemoLayout& layout, int position) {
  const Point d = kKnobDots[static_cast<std::size_t>(position - 1)];
  return {scaled(d.x, layout.knob_radius, 10), scaled(d.y, layout.knob_radius, 10)};
}

// Edges are half-open: a box from x = 0 with width 5 and one starting at x = 5 share no pixel and
// do not overlap.
bool overlap(const PixelRect& a, const PixelRect& b) {
  return a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height && b.y < a.y + a.height;
}

PixelRect bounding(const PixelRect& a, const PixelRect& b) {
  const int x0 = std::min(a.x, b.x);
  const int y0 = std::min(a.y, b.y);
  const int x1 = std::max(a.x + a.width, b.x + b.width);
  const int y1 = std::max(a.y + a.height, b.y + b.height);
  return {x0, y0, x1 - x0, y1 - y0};
}

// Labels are five pixels high and about four wide a letter.
constexpr int kLabelHeight = 5;
// For example "RPM" gives 13 and "BOOST" gives 21.
int label_width(std::string_view text) { return 4 * static_cast<int>(text.size()) + 1; }

std::string rect_text(const PixelRect& r) {
  return std::to_string(r.x) + "," + std::to_string(r.y) + " " + std::to_string(r.width) + "x" +
         std::to_string(r.height);
}

// The channels are added as int, so white gives 765 rather than wrapping at 255.
int channel_sum(Rgb c) { return c.r + c.g + c.b; }

}  // namespace

// Built on the first call from the member initialisers in the struct, then shared by reference for
// the rest of the program.
const DemoLayout& default_demo_layout() {
  static const DemoLayout layout;
  return layout;
}

PixelRect lcd_window(const DemoLayout& l, Number number) {
  const auto n = static_cast<std::size_t>(number);
  const int digits = kNumberDigits[n];
  const bool two_decimals = number == Number::fuel;
  // The pitch counts a gap after each digit, so the gap after the last one is taken off again.
  // With the defaults, RPM is 4 + 4 * 10 - 2 = 42 wide. Fuel has as many digits but is 44 wide,
  // because its decimal point adds one segment thickness.
  const int width = kLcdPadding * 2 + digits * l.digit_pitch - (l.digit_pitch - l.digit_width) +
                    (two_decimals ? l.segment_thickness : 0);
  return {l.numbers[n].x, l.numbers[n].y, width, l.digit_height + 2 * kLcdPadding};
}

std::array<Point, kDigitCount> digit_origins(const DemoLayout& l) {
  std::array<Point, kDigitCount> origins{};
  // Runs on across the numbers and is not reset for each one. The digit counts add up to
  // kDigitCount (4 + 2 + 3 + 4 + 3 + 1 = 17), so changing one means changing the other, as well as
  // the fixed fuel indices in decimal_point_rect.
  std::size_t d = 0;
  for (std::size_t n = 0; n < kNumberCount; ++n) {
    const int digits = kNumberDigits[n];
    const bool two_decimals = n == static_cast<std::size_t>(Number::fuel);
    for (int i = 0; i < digits; ++i) {
      // The decimal point takes room before the tenths.
      const int point_gap = (two_decimals && i >= digits - 2) ? l.segment_thickness : 0;
      // With the defaults the fuel digits start at x = 10, 20, 32 and 42: the last two are shifted
      // by the point's 2 pixels. The extra width in lcd_window must match this shift.
      origins[d++] = {l.numbers[n].x + kLcdPadding + i * l.digit_pitch + point_gap,
                      l.numbers[n].y + kLcdPadding};
    }
  }
  return origins;
}

// The horizontals are inset by the thickness at both ends and the verticals run between them, so
// no two segments share a pixel. For an 8 x 14 digit with thickness 2, the middle segment starts
// at row 6 and both verticals are 4 long. At height 15 the spare row goes to the lower verticals,
// which become 5. segment must be 0 to 6.
PixelRect segment_rect(const DemoLayout& l, Point o, std::size_t segment) {
  const int t = l.segment_thickness;
  const int w = l.digit_width;
  const int h = l.digit_height;
  const int middle = (h - t) / 2;  // top of the middle segment
  const int upper = middle - t;    // length of the upper verticals
  const int lower = h - t - (middle + t);
  const std::array<PixelRect, 7> segments = {{
      {t, 0, w - 2 * t, t},           // a top
      {w - t, t, t, upper},           // b upper right
      {w - t, middle + t, t, lower},  // c lower right
      {t, h - t, w - 2 * t, t},       // d bottom
      {0, middle + t, t, lower},      // e lower left
      {0, t, t, upper},               // f upper left
      {t, middle, w - 2 * t, t},      // g middle
  }};
  const PixelRect s = segments[segment];
  return {o.x + s.x, o.y + s.y, s.width, s.height};
}

PixelRect decimal_point_rect(const DemoLayout& l) {
  const auto origins = digit_origins(l);
  // Digits 9 to 12 are the fuel's; the point stands between the units (10)
  // and the tenths (11).
  const int units_right = origins[10].x + l.digit_width;
  // With the defaults the units end at x = 28 and the tenths start at 32, so the point covers 29
  // and 30 with one free pixel on either side. It stands on the digits' bottom row.
  const int tenths_left = origins[11].x;
  const int t = l.segment_thickness;
  return {(units_right + tenths_left) / 2 - t / 2, origins[11].y + l.digit_height - t, t, t};
}

// The spare part of the pitch lies to the left of the cell. With the defaults cell 0 covers x =
// 215 to 217 and cell 7 covers 243 to 245. cell is not checked, and row must be 0 to 2.
PixelRect bar_cell_rect(const DemoLayout& l, int row, int cell) {
  return {l.bars_x + cell * l.bar_cell_pitch + (l.bar_cell_pitch - l.bar_cell_width),
          l.bar_rows[static_cast<std::size_t>(row)], l.bar_cell_width, l.bar_height};
}

PixelRect bars_window(const DemoLayout& l) {
  // Taking the minimum and maximum lets a layout place the three rows in any vertical order.
  const auto [top, bottom] = std::minmax_element(l.bar_rows.begin(), l.bar_rows.end());
  // The width covers nine pitches although eight cells are drawn. With the defaults the window
  // spans x = 212 to 250, while a ninth cell would cover 247 to 249 and so still falls inside.
  return {l.bars_x - 2, *top - 2, 9 * l.bar_cell_pitch + 3,
          *bottom + l.bar_height + 2 - (*top - 2)};
}

PixelRect knob_dot_rect(const DemoLayout& l, int position) {
  const Point d = knob_offset(l, position);
  // For an even size the centre point is the first pixel of the second half: with size 2, dot 5 of
  // the default knob covers x = 283 and 284.
  const int s = l.knob_dot_size;
  return {l.knob_centre.x + d.x - s / 2, l.knob_centre.y + d.y - s / 2, s, s};
}

int knob_plate_radius(const DemoLayout& l) { return l.knob_radius + 3; }

PixelRect badge_frame(const DemoLayout& l) { return {l.badge.x, l.badge.y, 28, 7}; }

// The squares move with the badge, but their offsets and colours do not depend on the layout's
// other fields. With y two below the frame's top, a 3-pixel square leaves two rows of the 7-pixel
// frame above it and two below.
std::array<BadgeSquare, 3> badge_squares(const DemoLayout& l) {
  const int x = l.badge.x;
  const int y = l.badge.y + 2;
  return {{
      {"badge_magenta", {x + 4, y, 3, 3}, {214, 38, 160}},
      {"badge_cyan", {x + 13, y, 3, 3}, {24, 178, 204}},
      {"badge_amber", {x + 22, y, 3, 3}, {250, 190, 24}},
  }};
}

// Lights are 5 wide on a pitch of 6, so light 9 ends at 6 * 9 + 5 = 59, the full width of the row.
PixelRect shift_light_rect(const DemoLayout& l, int i) {
  return {l.shift_lights.x + 6 * i, l.shift_lights.y, 5, 4};
}

std::vector<std::string> unreadable_colours(const DemoLayout& l) {
  // Mean below 120 (sum below 360) is surely on; 136 and above (sum 408)
  // surely off.
  std::vector<std::string> problems;
  // Compares sums with three times the mean, which avoids a rounding division. 359 passes as dark
  // and 408 as light; anything from 360 to 407 fails either way.
  auto need = [&](std::string_view what, Rgb c, bool dark) {
    const int sum = channel_sum(c);
    if (dark ? sum < 360 : sum >= 408) return;
    problems.push_back(
        std::string(what) + " " + std::to_string(c.r) + "," + std::to_string(c.g) + "," +
        std::to_string(c.b) + " must be " +
        (dark ? "dark (channel mean below 120)" : "light (channel mean 136 or more)") +
        ": the reader takes a mean below 128 for on");
  };
  need("Lit", l.lit, true);
  need("Knob_dot_on", l.knob_dot_on, true);
  need("Lcd_background", l.lcd_background, false);
  // When unlit segments are not drawn, the LCD background shows in their place. That colour is
  // checked above, so the unused one may be anything.
  if (l.unlit_visible) need("Unlit", l.unlit, false);
  need("Knob_dot_off", l.knob_dot_off, false);
  return problems;
}

// Works in stages: colours, then sizes, then positions. Problems are collected rather than thrown,
// so one run can report several of them.
std::vector<std::string> layout_problems(const DemoLayout& l) {
  std::vector<std::string> problems = unreadable_colours(l);
  auto range = [&](std::string_view what, int value, int low, int high) {
    if (value >= low && value <= high) return true;
    problems.push_back(std::string(what) + " " + std::to_string(value) + " must be from " +
                       std::to_string(low) + " to " + std::to_string(high));
    return false;
  };
  const int t = l.segment_thickness;
  // In the lines below, range stands on the left of && so that it runs even after an earlier
  // failure. Swapping the operands would stop the reporting at the first bad size.
  bool sizes = range("segment thickness", t, 2, 4);
  // Each segment at least two pixels long, so that its sample point, in its
  // middle, lies a whole pixel from its ends.
  sizes = range("digit height", l.digit_height, std::max(10, 3 * t + 4), 30) && sizes;
  // The horizontals are the digit width less two thicknesses, so this minimum leaves them 2 pixels
  // long: at thickness 2 the narrowest digit is 6 wide.
  sizes = range("digit width", l.digit_width, 2 * t + 2, 24) && sizes;
  sizes = range("digit pitch", l.digit_pitch, l.digit_width + 1, 40) && sizes;
  sizes = range("bar cell pitch", l.bar_cell_pitch, 3, 12) && sizes;
  // The upper limit keeps at least one background pixel between neighbouring cells.
  sizes = range("bar cell width", l.bar_cell_width, 2, l.bar_cell_pitch - 1) && sizes;
  sizes = range("bar height", l.bar_height, 2, 8) && sizes;
  sizes = range("knob radius", l.knob_radius, 8, 24) && sizes;
  sizes = range("knob dot size", l.knob_dot_size, 2, 4) && sizes;
  sizes = range("panel top", l.panel_top, 60, 170) && sizes;
  // The position checks build rectangles from these sizes, so with a bad size they would only add
  // misleading messages. A bad colour alone does not stop them.
  if (!sizes) return problems;

  for (int a = 0; a < 3; ++a) {
    for (int b = a + 1; b < 3; ++b) {
      if (std::abs(l.bar_rows[a] - l.bar_rows[b]) < l.bar_height + 1) {
        problems.push_back("bar rows " + std::to_string(l.bar_rows[a]) + " and " +
                           std::to_string(l.bar_rows[b]) +
                           " must be at least bar height + 1 apart");
      }
    }
  }
  // Knob dots apart from each other, and clear of the hub and the pointer,
  // which reaches 0.6 of the way to the selected dot.
  for (int p = 1; p <= 9; ++p) {
    const PixelRect r = knob_dot_rect(l, p);
    // Growing one box by a pixel demands a free pixel between dots, since boxes that merely share
    // an edge do not count as overlapping.
    const PixelRect grown = {r.x - 1, r.y - 1, r.width + 2, r.height + 2};
    for (int q = p + 1; q <= 9; ++q) {
      if (overlap(grown, knob_dot_rect(l, q))) {
        problems.push_back("knob dots " + std::to_string(p) + " and " + std::to_string(q) +
                           " touch: a larger knob radius or smaller dots");
      }
    }
    const Point d = knob_offset(l, p);
    // The pointer's last square ends about 1.5 pixels past 0.6 of the way;
    // the dot's sample and its neighbours a pixel away must stay clear.
    const double distance = std::hypot(d.x, d.y);
    // The left side is the inner edge of the area that must stay clear, and 3.0 is a floor for
    // dots very near the centre. Dot 1 of the default knob lies 9.9 away: 8.9 against 7.4, so it
    // passes. The first limit is met once the distance exceeds 6.25.
    if (distance - 1 <= std::max(0.6 * distance + 1.5, 3.0)) {
      problems.push_back("knob dot " + std::to_string(p) + " lies under the knob's pointer");
    }
  }

  // Everything on the panel, inside the picture and apart.
  struct Element {
    std::string name;
    PixelRect box;
  };
  std::vector<Element> elements;
  for (std::size_t n = 0; n < kNumberCount; ++n) {
    const PixelRect w = lcd_window(l, static_cast<Number>(n));
    // The label is 5 high and starts 6 above the window, which leaves one blank row. Joining both
    // into one box makes the label count in the overlap and panel tests.
    const PixelRect label = {w.x, w.y - 6, label_width(kNumberLabels[n]), kLabelHeight};
    elements.push_back({std::string(kNumberKeys[n]), bounding(w, label)});
  }
  const PixelRect bars = bars_window(l);
  // Reserves a strip 11 wide to the left of the cells, beside the rows. With the defaults the
  // whole element spans x = 203 to 250.
  elements.push_back({"Bars", bounding(bars, {l.bars_x - 11, bars.y, 11, bars.height})});
  const int plate = knob_plate_radius(l);
  const PixelRect disc = {l.knob_centre.x - plate, l.knob_centre.y - plate, 2 * plate, 2 * plate};
  const PixelRect knob_label = {l.knob_centre.x - 7, l.knob_centre.y + plate + 3, 17, kLabelHeight};
  elements.push_back({"Knob", bounding(disc, knob_label)});
  elements.push_back({"Badge", badge_frame(l)});
  // The lights stand in one row, so the first and last bound the other eight.
  elements.push_back({"Shift_lights", bounding(shift_light_rect(l, 0), shift_light_rect(l, 9))});
  // The top two rows of the panel are kept free: with panel_top 128, elements may use y = 130 to
  // 199.
  const PixelRect panel = {0, l.panel_top + 2, 320, 200 - (l.panel_top + 2)};
  for (std::size_t i = 0; i < elements.size(); ++i) {
    const PixelRect& a = elements[i].box;
    if (a.x < panel.x || a.y < panel.y || a.x + a.width > panel.x + panel.width ||
        a.y + a.height > panel.y + panel.height) {
      problems.push_back(elements[i].name + " (" + rect_text(a) +
                         ", labels included) must lie on the panel, " + rect_text(panel));
    }
    for (std::size_t j = i + 1; j < elements.size(); ++j) {
      if (overlap(a, elements[j].box)) {
        problems.push_back(elements[i].name + " (" + rect_text(a) + ") and " + elements[j].name +
                           " (" + rect_text(elements[j].box) + ") overlap");
      }
    }
  }
  return problems;
}

// ---------------------------------------------------------------------------
// The layout file.

namespace {

// Changes ASCII letters only and ignores the locale, so other bytes pass through as they are.
std::string lower(std::string_view text) {
  std::string s(text);
  for (char& c : s) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return s;
}

// The fields a file sets, by section and key, each with its reader and writer.
struct Field {
  std::string_view section;
  std::string_view key;
  std::function<void(const SettingsFile&, DemoLayout&)> read;
  std::function<std::string(const DemoLayout&)> write;
};

std::string colour_text(Rgb c) {
  return std::to_string(c.r) + ", " + std::to_string(c.g) + ", " + std::to_string(c.b);
}
std::string point_text(Point p) { return std::to_string(p.x) + ", " + std::to_string(p.y); }

// Relies on fail not returning, since the list is dereferenced straight after it. The range test
// has to come before the casts: 256 would otherwise become 0.
Rgb read_colour(const SettingsFile& file, std::string_view section, std::string_view key) {
  const std::string text = file.get(section, key);
  const auto values = parse_integer_list(text);
  if (!values || values->size() != 3 ||
      std::any_of(values->begin(), values->end(), [](long long v) { return v < 0 || v > 255; })) {
    file.fail(section, key,
              "needs a colour \"red, green, blue\", each 0 to 255, not \"" + text + "\"");
  }
  return {static_cast<std::uint8_t>((*values)[0]), static_cast<std::uint8_t>((*values)[1]),
          static_cast<std::uint8_t>((*values)[2])};
}

// A layout file says yes or no; anything else is a mistake, not a no.
bool read_flag(const SettingsFile& file, std::string_view section, std::string_view key) {
  const std::string text = lower(file.get(section, key));
  if (text == "yes" || text == "on" || text == "true") return true;
  if (text == "no" || text == "off" || text == "false") return false;
  file.fail(section, key, "needs yes or no, not \"" + text + "\"");
}

int read_int(const SettingsFile& file, std::string_view section, std::string_view key) {
  const long long v = file.get_int(section, key);
  // Checked while the value is still a long long, so the cast cannot lose anything and the sums in
  // the geometry stay far from overflow. Finer limits are left to layout_problems.
  if (v < -10000 || v > 10000) file.fail(section, key, "is out of range");
  return static_cast<int>(v);
}

// Fields of one section must stay next to each other, because demo_layout_text starts a new
// heading whenever the section changes. Their order here is also the order in the written text.
const std::vector<Field>& fields() {
  static const std::vector<Field> all = [] {
    std::vector<Field> f;
    // The helper holds f by reference because it runs only while the table is being built. The
    // stored lambdas copy section, key and member, since those parameters are gone when the helper
    // returns.
    auto integer = [&f](std::string_view section, std::string_view key, int DemoLayout::*member) {
      f.push_back({section, key,
                   [=](const SettingsFile& file, DemoLayout& l) {
                     l.*member = read_int(file, section, key);
                   },
                   [=](const DemoLayout& l) { return std::to_string(l.*member); }});
    };
    auto flag = [&f](std::string_view section, std::string_view key, bool DemoLayout::*member) {
      f.push_back({section, key,
                   [=](const SettingsFile& file, DemoLayout& l) {
                     l.*member = read_flag(file, section, key);
                   },
                   [=](const DemoLayout& l) { return std::string(l.*member ? "yes" : "no"); }});
    };
    // Takes an accessor rather than a member pointer, because a member pointer cannot name one
    // element of the numbers array.
    auto point = [&f](std::string_view section, std::string_view key,
                      std::function<Point&(DemoLayout&)> member) {
      // The accessor wants a mutable layout, so the writer casts const away. It only reads through
      // the result, and must keep to that.
      f.push_back(
          {section, key,
           [=](const SettingsFile& file, DemoLayout& l) {
             member(l) = file.get_point(section, key);
           },
           [=](const DemoLayout& l) { return point_text(member(const_cast<DemoLayout&>(l))); }});
    };
    auto colour = [&f](std::string_view key, Rgb DemoLayout::*member) {
      f.push_back({"Colours", key,
                   [=](const SettingsFile& file, DemoLayout& l) {
                     l.*member = read_colour(file, "Colours", key);
                   },
                   [=](const DemoLayout& l) { return colour_text(l.*member); }});
    };
    integer("Digits", "Width", &DemoLayout::digit_width);
    integer("Digits", "Height", &DemoLayout::digit_height);
    integer("Digits", "Thickness", &DemoLayout::segment_thickness);
    integer("Digits", "Pitch", &DemoLayout::digit_pitch);
    flag("Digits", "Unlit_visible", &DemoLayout::unlit_visible);
    flag("Digits", "Blank_leading_zeros", &DemoLayout::blank_leading_zeros);
    for (std::size_t n = 0; n < kNumberCount; ++n) {
      // n is captured by value: the lambda outlives the loop variable.
      point("Numbers", kNumberKeys[n], [n](DemoLayout& l) -> Point& { return l.numbers[n]; });
    }
    integer("Bars", "X", &DemoLayout::bars_x);
    const std::array<std::string_view, 3> rows = {"Front_y", "Rear_y", "Brake_y"};
    for (std::size_t r = 0; r < rows.size(); ++r) {
      // The key is copied out of rows, a local array that ends with this lambda; the characters it
      // views are literals and remain.
      f.push_back({"Bars", rows[r],
                   [r, key = rows[r]](const SettingsFile& file, DemoLayout& l) {
                     l.bar_rows[r] = read_int(file, "Bars", key);
                   },
                   [r](const DemoLayout& l) { return std::to_string(l.bar_rows[r]); }});
    }
    integer("Bars", "Cell_pitch", &DemoLayout::bar_cell_pitch);
    integer("Bars", "Cell_width", &DemoLayout::bar_cell_width);
    integer("Bars", "Height", &DemoLayout::bar_height);
    point("Knob", "Centre", [](DemoLayout& l) -> Point& { return l.knob_centre; });
    integer("Knob", "Radius", &DemoLayout::knob_radius);
    integer("Knob", "Dot_size", &DemoLayout::knob_dot_size);
    integer("Panel", "Top", &DemoLayout::panel_top);
    point("Panel", "Badge", [](DemoLayout& l) -> Point& { return l.badge; });
    point("Panel", "Shift_lights", [](DemoLayout& l) -> Point& { return l.shift_lights; });
    colour("Lcd_background", &DemoLayout::lcd_background);
    colour("Lit", &DemoLayout::lit);
    colour("Unlit", &DemoLayout::unlit);
    colour("Panel", &DemoLayout::panel);
    colour("Panel_rim", &DemoLayout::panel_rim);
    colour("Label", &DemoLayout::label);
    colour("Knob_plate", &DemoLayout::knob_plate);
    colour("Knob_dot_off", &DemoLayout::knob_dot_off);
    colour("Knob_dot_on", &DemoLayout::knob_dot_on);
    colour("Knob_hub", &DemoLayout::knob_hub);
    return f;
  }();
  return all;
}

}  // namespace

DemoLayout parse_demo_layout(std::string_view text, const std::string& display_name) {
  const SettingsFile file = SettingsFile::parse(text, display_name);
  // Starts with the bundled values, so a key absent from the text keeps its default.
  DemoLayout layout;
  std::filesystem::path stem = std::filesystem::path(display_name).stem();
  // For "layouts/wide.ini" the name becomes "wide".
  layout.name = stem.string();
  // Names are checked before any value is applied, so a misspelt key is an error instead of a
  // setting that silently has no effect.
  for (const std::string& section : file.sections()) {
    const bool known = std::any_of(fields().begin(), fields().end(),
                                   [&](const Field& f) { return f.section == section; });
    if (!known) {
      throw SettingsError(display_name + ": section [" + section +
                          "] is not one of [Digits], [Numbers], [Bars], [Knob], [Panel], "
                          "[Colours] (names are written in this case)");
    }
    for (const auto& entry : file.entries(section)) {
      // Only the table's key is lowered, so the match depends on entries() giving its keys in
      // lower case. Section names are compared exactly.
      const bool key_known = std::any_of(fields().begin(), fields().end(), [&](const Field& f) {
        return f.section == section && lower(f.key) == entry.first;
      });
      if (!key_known) file.fail(section, entry.first, "is not a key of this section");
    }
  }
  for (const Field& f : fields()) {
    if (file.has_key(f.section, f.key)) f.read(file, layout);
  }
  // Validation waits until the whole text is applied because the limits depend on each other. A
  // file that sets only Thickness = 4 is refused: the default height of 14 is then below 3 * 4 + 4
  // = 16, and the default width of 8 below 10.
  const std::vector<std::string> problems = layout_problems(layout);
  if (!problems.empty()) {
    std::string message = display_name + ": the layout cannot be drawn and read exactly:";
    for (const std::string& p : problems) message += "\n  " + p;
    throw SettingsError(message);
  }
  return layout;
}

DemoLayout read_demo_layout(const std::filesystem::path& path) {
  // Binary mode hands the bytes to the parser unchanged, with no line-ending translation on
  // Windows.
  std::ifstream in(path, std::ios::binary);
  if (!in) throw SettingsError("cannot read the layout file " + path.string());
  std::ostringstream text;
  // An empty file inserts nothing and sets the failbit of text, but str() still returns an empty
  // string, which goes to the parser like any other.
  text << in.rdbuf();
  DemoLayout layout = parse_demo_layout(text.str(), path.string());
  layout.name = path.stem().string();
  return layout;
}

// The layout's name is not written, so after reading the text back it comes from the display name
// given to the parser.
std::string demo_layout_text(const DemoLayout& layout) {
  std::ostringstream out;
  std::string_view section;
  for (const Field& f : fields()) {
    // section starts out empty, so the first field opens its heading without a blank line before
    // it. The default layout begins with "[Digits]" and then "Width = 8".
    if (f.section != section) {
      if (!section.empty()) out << '\n';
      section = f.section;
      out << '[' << section << "]\n";
    }
    out << f.key << " = " << f.write(layout) << '\n';
  }
  return out.str();
}

}  // namespace velodial::demo
