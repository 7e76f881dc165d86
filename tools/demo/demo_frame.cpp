#include "tools/demo/demo_frame.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <sstream>
#include <string_view>
#include <vector>

namespace velodial::demo {
namespace {

// ---------------------------------------------------------------------------
// The dashboard's geometry and colours come from a DemoLayout (demo_layout.h);
// the reader's sample points are derived from the same rectangles
// (reader_layout), so the drawing and the layout file cannot drift apart.

constexpr int kHorizonCockpit = 60;
constexpr int kHorizonChase = 72;

constexpr std::array<char, 7> kSegmentLetters = {'a', 'b', 'c', 'd', 'e', 'f', 'g'};

// Segments drawn for each numeral, bit 0 = a ... bit 6 = g.
constexpr std::array<unsigned, 10> kNumeralSegments = {
    0b0111111,  // 0: a b c d e f
    0b0000110,  // 1: b c
    0b1011011,  // 2: a b d e g
    0b1001111,  // 3: a b c d g
    0b1100110,  // 4: b c f g
    0b1101101,  // 5: a c d f g
    0b1111101,  // 6: a c d e f g
    0b0000111,  // 7: a b c
    0b1111111,  // 8: all
    0b1101111,  // 9: a b c d f g
};
// Neutral shows a small "n" (c, e, g); the reader takes it, like a blank, as 0.
constexpr unsigned kNeutralSegments = 0b1010100;

constexpr std::array<std::string_view, kNumberCount> kLcdLabels = {"RPM",  "BOOST", "TEMP",
                                                                   "FUEL", "MPH",   "GEAR"};
// The layout file's section name stems, in the same order.
constexpr std::array<std::string_view, kNumberCount> kLcdSections = {"Rpm",  "Boost", "Temp",
                                                                     "Fuel", "Speed", "Gear"};
constexpr std::array<std::string_view, 3> kBarLabels = {"FR", "RR", "BB"};

constexpr Rgb kBodyRed = {196, 32, 40};
constexpr Rgb kTyre = {36, 36, 40};

// The sample point of a rectangle of picture pixels: its centre, in the
// normalized frame, which stretches the picture 4 times across and 4.8 times
// down. Integer arithmetic keeps the layout file exactly reproducible.
Point sample_point(PixelRect r) {
  return {2 * (2 * r.x + r.width), 24 * (2 * r.y + r.height) / 10};
}

// ---------------------------------------------------------------------------
// Drawing.

void fill(Image& image, PixelRect r, Rgb colour) {
  const int x0 = std::max(r.x, 0);
  const int y0 = std::max(r.y, 0);
  const int x1 = std::min(r.x + r.width, image.width());
  const int y1 = std::min(r.y + r.height, image.height());
  for (int y = y0; y < y1; ++y) {
    for (int x = x0; x < x1; ++x) image.set_pixel(x, y, colour);
  }
}

void plot(Image& image, int x, int y, Rgb colour) {
  if (image.contains(x, y)) image.set_pixel(x, y, colour);
}

Rgb mix(Rgb a, Rgb b, double t) {
  auto channel = [t](int u, int v) {
    return static_cast<std::uint8_t>(std::lround(u + (v - u) * std::clamp(t, 0.0, 1.0)));
  };
  return {channel(a.r, b.r), channel(a.g, b.g), channel(a.b, b.b)};
}

// A small 5-pixel-high font for the dashboard's labels.
struct Glyph {
  char c;
  std::array<std::string_view, 5> rows;
};
constexpr std::array<Glyph, 16> kFont = {{
    {'A', {".X.", "X.X", "XXX", "X.X", "X.X"}},
    {'B', {"XX.", "X.X", "XX.", "X.X", "XX."}},
    {'E', {"XXX", "X..", "XX.", "X..", "XXX"}},
    {'F', {"XXX", "X..", "XX.", "X..", "X.."}},
    {'G', {".XX", "X..", "X.X", "X.X", ".XX"}},
    {'H', {"X.X", "X.X", "XXX", "X.X", "X.X"}},
    {'K', {"X.X", "X.X", "XX.", "X.X", "X.X"}},
    {'L', {"X..", "X..", "X..", "X..", "XXX"}},
    {'M', {"X...X", "XX.XX", "X.X.X", "X...X", "X...X"}},
    {'N', {"X..X", "XX.X", "X.XX", "X..X", "X..X"}},
    {'O', {".X.", "X.X", "X.X", "X.X", ".X."}},
    {'P', {"XX.", "X.X", "XX.", "X..", "X.."}},
    {'R', {"XX.", "X.X", "XX.", "X.X", "X.X"}},
    {'S', {".XX", "X..", ".X.", "..X", "XX."}},
    {'T', {"XXX", ".X.", ".X.", ".X.", ".X."}},
    {'U', {"X.X", "X.X", "X.X", "X.X", "XXX"}},
}};

void draw_text(Image& image, int x, int y, std::string_view text, Rgb colour) {
  for (char c : text) {
    const auto glyph =
        std::find_if(kFont.begin(), kFont.end(), [c](const Glyph& g) { return g.c == c; });
    if (glyph == kFont.end()) {
      x += 4;
      continue;
    }
    for (int row = 0; row < 5; ++row) {
      const std::string_view bits = glyph->rows[static_cast<std::size_t>(row)];
      for (std::size_t col = 0; col < bits.size(); ++col) {
        if (bits[col] == 'X') plot(image, x + static_cast<int>(col), y + row, colour);
      }
    }
    x += static_cast<int>(glyph->rows[0].size()) + 1;
  }
}

void fill_disc(Image& image, int cx, int cy, double radius, Rgb colour) {
  const int r = static_cast<int>(std::ceil(radius));
  for (int y = cy - r; y <= cy + r; ++y) {
    for (int x = cx - r; x <= cx + r; ++x) {
      // Pixel centres, measured from the point between the four middle pixels.
      const double dx = x + 0.5 - cx;
      const double dy = y + 0.5 - cy;
      if (dx * dx + dy * dy <= radius * radius) plot(image, x, y, colour);
    }
  }
}

// Sky, distant hills and the ground with the track running to the horizon.
// The stripes move with the distance driven so the picture is alive.
void draw_scenery(Image& image, int horizon, int bottom, double distance) {
  const Rgb sky_top = {64, 112, 196};
  const Rgb sky_low = {156, 192, 228};
  for (int y = 0; y < horizon; ++y) {
    fill(image, {0, y, kPictureWidth, 1}, mix(sky_top, sky_low, double(y) / horizon));
  }
  for (int x = 0; x < kPictureWidth; ++x) {
    const double hill = horizon - 7 + 4 * std::sin(x * 0.05) + 2 * std::sin(x * 0.13 + 1);
    const int top = static_cast<int>(hill);
    fill(image, {x, top, 1, horizon - top}, {76, 128, 84});
  }
  for (int y = horizon; y < bottom; ++y) {
    const int depth = y - horizon + 1;
    // Metres ahead of the eye for this row; stripes are 8 m long.
    const double ahead = 200.0 / depth;
    const bool even = static_cast<long long>(std::floor((ahead + distance) / 8.0)) % 2 == 0;
    fill(image, {0, y, kPictureWidth, 1}, even ? Rgb{72, 148, 64} : Rgb{64, 136, 58});
    const int half = 3 + static_cast<int>(depth * 1.9);
    const int kerb = 1 + static_cast<int>(depth * 0.12);
    const int centre = kPictureWidth / 2;
    fill(image, {centre - half, y, 2 * half, 1}, even ? Rgb{104, 104, 112} : Rgb{98, 98, 106});
    const Rgb kerb_colour = even ? Rgb{200, 40, 40} : Rgb{230, 230, 230};
    fill(image, {centre - half - kerb, y, kerb, 1}, kerb_colour);
    fill(image, {centre + half, y, kerb, 1}, kerb_colour);
    if (even) {
      const int line = 1 + static_cast<int>(depth * 0.03);
      fill(image, {centre - line / 2, y, std::max(line, 1), 1}, {226, 226, 220});
    }
  }
}

// The car seen from its own seat: the nose, the front tyres, the cockpit's
// sides and the mirrors.
void draw_cockpit_car(Image& image, int panel_top) {
  for (int y = 100; y < panel_top; ++y) {
    const int half = 12 + (y - 100) * 11 / 10;
    fill(image, {160 - half, y, 2 * half, 1}, kBodyRed);
    fill(image, {160 - 3, y, 6, 1}, {232, 232, 236});  // a white stripe on the nose
  }
  fill(image, {64, 106, 26, panel_top - 106}, kTyre);
  fill(image, {230, 106, 26, panel_top - 106}, kTyre);
  for (int y = 84; y < panel_top; ++y) {
    const int width = 18 + (y - 84) / 3;
    fill(image, {0, y, width, 1}, {40, 44, 58});
    fill(image, {kPictureWidth - width, y, width, 1}, {40, 44, 58});
  }
  for (int x : {6, 292}) {
    fill(image, {x, 74, 22, 10}, {120, 122, 130});
    fill(image, {x + 2, 76, 18, 6}, {150, 176, 210});
  }
}

// The car from behind, for the chase view.
void draw_chase_car(Image& image) {
  fill(image, {100, 182, 120, 6}, {70, 70, 78});  // shadow
  for (int y = 144; y < 178; ++y) {
    const int half = 20 + (y - 144) * 3 / 10;
    fill(image, {160 - half, y, 2 * half, 1}, kBodyRed);
  }
  fill(image, {154, 134, 12, 10}, {240, 210, 40});  // helmet
  fill(image, {118, 138, 84, 6}, kBodyRed);         // rear wing
  fill(image, {114, 132, 4, 16}, {140, 20, 28});
  fill(image, {202, 132, 4, 16}, {140, 20, 28});
  for (int x : {104, 190}) {
    fill(image, {x, 150, 26, 30}, kTyre);
    for (int y = 153; y < 178; y += 4) fill(image, {x + 2, y, 22, 1}, {58, 58, 64});
  }
  fill(image, {132, 176, 56, 6}, {60, 60, 66});  // diffuser
}

void draw_digit(Image& image, const DemoLayout& layout, Point origin, unsigned segments,
                Rgb unlit) {
  for (std::size_t s = 0; s < kSegmentLetters.size(); ++s) {
    fill(image, segment_rect(layout, origin, s), (segments >> s) & 1U ? layout.lit : unlit);
  }
}

// The segments of each digit place of a number: leading zeros are blank
// (unless the layout shows them), but at least `shown` places (the units, and
// the decimals) are always drawn.
void number_segments(int value, int places, int shown, bool blank_zeros, unsigned* out) {
  int divisor = 1;
  for (int i = 1; i < places; ++i) divisor *= 10;
  for (int i = 0; i < places; ++i, divisor /= 10) {
    const bool blank = blank_zeros && value < divisor && i < places - shown;
    out[i] = blank ? 0U : kNumeralSegments[static_cast<std::size_t>((value / divisor) % 10)];
  }
}

std::array<unsigned, kDigitCount> dashboard_segments(const DemoState& s, bool blank_zeros) {
  std::array<unsigned, kDigitCount> segments{};
  auto fit = [](int value, int max) { return std::clamp(value, 0, max); };
  number_segments(fit(s.rpm, 9999), 4, 1, blank_zeros, &segments[0]);
  number_segments(fit(s.boost, 99), 2, 1, blank_zeros, &segments[4]);
  number_segments(fit(s.temp, 999), 3, 1, blank_zeros, &segments[6]);
  number_segments(fit(s.fuel_hundredths, 9999), 4, 3, blank_zeros, &segments[9]);
  number_segments(fit(s.mph, 999), 3, 1, blank_zeros, &segments[13]);
  segments[16] =
      s.gear <= 0 ? kNeutralSegments : kNumeralSegments[static_cast<std::size_t>(fit(s.gear, 9))];
  return segments;
}

void draw_dashboard(Image& image, const DemoState& state, const DemoLayout& l) {
  fill(image, {0, l.panel_top, kPictureWidth, kPictureHeight - l.panel_top}, l.panel);
  fill(image, {0, l.panel_top, kPictureWidth, 2}, l.panel_rim);
  // Segments and cells that are off: a faint ghost, or nothing at all.
  const Rgb unlit = l.unlit_visible ? l.unlit : l.lcd_background;

  // Shift lights: they fill up over the last few thousand revolutions.
  const int leds_on = std::clamp((state.rpm - 5000) / 450, 0, 10);
  for (int i = 0; i < 10; ++i) {
    const Rgb on = i < 5 ? Rgb{60, 220, 80} : i < 8 ? Rgb{240, 220, 40} : Rgb{240, 50, 40};
    fill(image, shift_light_rect(l, i), i < leds_on ? on : Rgb{40, 44, 40});
  }

  // LCD numbers.
  for (std::size_t n = 0; n < kNumberCount; ++n) {
    const PixelRect window = lcd_window(l, static_cast<Number>(n));
    fill(image, window, l.lcd_background);
    draw_text(image, window.x, window.y - 6, kLcdLabels[n], l.label);
  }
  fill(image, decimal_point_rect(l), l.lit);
  const auto origins = digit_origins(l);
  const auto segments = dashboard_segments(state, l.blank_leading_zeros);
  for (std::size_t i = 0; i < origins.size(); ++i) {
    draw_digit(image, l, origins[i], segments[i], unlit);
  }

  // Bar graphs.
  fill(image, bars_window(l), l.lcd_background);
  const std::array<int, 3> bars = {state.front_rollbar, state.rear_rollbar, state.brake};
  for (std::size_t row = 0; row < bars.size(); ++row) {
    draw_text(image, l.bars_x - 11, l.bar_rows[row] + l.bar_height / 2 - 2, kBarLabels[row],
              l.label);
    for (int cell = 0; cell < 8; ++cell) {
      fill(image, bar_cell_rect(l, static_cast<int>(row), cell), cell <= bars[row] ? l.lit : unlit);
    }
  }

  // Boost knob: a light dial, the selected dot dark, a pointer toward it.
  const int kx = l.knob_centre.x;
  const int ky = l.knob_centre.y;
  fill_disc(image, kx, ky, knob_plate_radius(l), l.knob_plate);
  for (int p = 1; p <= 9; ++p) {
    fill(image, knob_dot_rect(l, p), p == state.knob ? l.knob_dot_on : l.knob_dot_off);
  }
  fill_disc(image, kx, ky, 3, l.knob_hub);
  if (state.knob >= 1 && state.knob <= 9) {
    // The pointer stops at 0.6 of the way, well inside the ring of dots.
    const PixelRect dot = knob_dot_rect(l, state.knob);
    const double dx = dot.x + dot.width / 2.0 - kx;
    const double dy = dot.y + dot.height / 2.0 - ky;
    for (int step = 0; step <= 12; ++step) {
      const double t = 0.6 * step / 12.0;
      const int x = static_cast<int>(std::floor(kx + dx * t - 0.5));
      const int y = static_cast<int>(std::floor(ky + dy * t - 0.5));
      fill(image, {x, y, 2, 2}, l.knob_hub);
    }
  }
  draw_text(image, kx - 7, ky + knob_plate_radius(l) + 3, "KNOB", l.label);

  // The badge: a dark frame holding the fixed reference colours.
  fill(image, badge_frame(l), {30, 32, 38});
  for (const BadgeSquare& square : badge_squares(l)) fill(image, square.rect, square.colour);
}

std::string point_text(Point p) { return std::to_string(p.x) + "," + std::to_string(p.y); }

}  // namespace

void render_picture(const DemoState& state, Image& picture) {
  render_picture(state, default_demo_layout(), picture);
}

void render_picture(const DemoState& state, const DemoLayout& layout, Image& picture) {
  picture.resize(kPictureWidth, kPictureHeight);
  if (state.view == View::cockpit) {
    draw_scenery(picture, kHorizonCockpit, layout.panel_top, state.distance);
    draw_cockpit_car(picture, layout.panel_top);
    draw_dashboard(picture, state, layout);
  } else {
    draw_scenery(picture, kHorizonChase, kPictureHeight, state.distance);
    draw_chase_car(picture);
  }
}

namespace {

// The largest rectangle of the shape shape_width : shape_height in the client
// area, centred.
PixelRect centred_rect(int client_width, int client_height, long long shape_width,
                       long long shape_height) {
  if (client_width <= 0 || client_height <= 0) return {0, 0, 0, 0};
  const long long w = client_width;
  const long long h = client_height;
  long long pw = w;
  long long ph = h;
  if (w * shape_height > h * shape_width) {
    pw = std::max(1LL, h * shape_width / shape_height);  // wider: bars left and right
  } else {
    ph = std::max(1LL, w * shape_height / shape_width);  // taller: bars above and below
  }
  return {static_cast<int>((w - pw) / 2), static_cast<int>((h - ph) / 2), static_cast<int>(pw),
          static_cast<int>(ph)};
}

}  // namespace

PixelRect picture_rect(int client_width, int client_height) {
  return centred_rect(client_width, client_height, kPictureWidth, kPictureHeight);
}

PixelRect aspect_corrected_rect(int client_width, int client_height) {
  return centred_rect(client_width, client_height, 4, 3);
}

void compose_window(const Image& picture, int client_width, int client_height, Image& window) {
  compose_window(picture, picture_rect(client_width, client_height), client_width, client_height,
                 window);
}

void compose_window(const Image& picture, const PixelRect& into, int client_width,
                    int client_height, Image& window) {
  window.resize(std::max(client_width, 0), std::max(client_height, 0));
  if (window.empty()) return;
  std::memset(window.data(), 0, window.size_bytes());
  PixelRect r = into;
  r.x = std::clamp(r.x, 0, window.width());
  r.y = std::clamp(r.y, 0, window.height());
  r.width = std::min(r.width, window.width() - r.x);
  r.height = std::min(r.height, window.height() - r.y);
  if (r.width <= 0 || r.height <= 0 || picture.empty()) return;
  // Nearest neighbour, each window pixel taking the picture pixel under its
  // centre; no smoothing, like the emulator's plain scaler.
  std::vector<int> source_x(static_cast<std::size_t>(r.width));
  for (int x = 0; x < r.width; ++x) {
    source_x[static_cast<std::size_t>(x)] =
        static_cast<int>((2LL * x + 1) * picture.width() / (2LL * r.width));
  }
  for (int y = 0; y < r.height; ++y) {
    const int sy = static_cast<int>((2LL * y + 1) * picture.height() / (2LL * r.height));
    const std::uint8_t* src = picture.row(sy);
    std::uint8_t* dst = window.row(r.y + y) + 3 * r.x;
    for (int x = 0; x < r.width; ++x) {
      const std::uint8_t* p = src + 3 * source_x[static_cast<std::size_t>(x)];
      dst[0] = p[0];
      dst[1] = p[1];
      dst[2] = p[2];
      dst += 3;
    }
  }
}

DashboardLayout demo_layout() { return reader_layout(default_demo_layout()); }

DashboardLayout reader_layout(const DemoLayout& l) {
  DashboardLayout layout;
  for (const Point origin : digit_origins(l)) {
    DigitProbe probe;
    for (std::size_t s = 0; s < kSegmentLetters.size(); ++s) {
      probe[std::string(1, kSegmentLetters[s])] = sample_point(segment_rect(l, origin, s));
    }
    layout.digit_probes.push_back(probe);
  }
  // The reader divides the bar area into eight equal cells of four frame
  // pixels a picture pixel and samples their centres: start so that each
  // sample is the middle of a cell's drawn pixels.
  layout.bars_x1 = 4 * l.bars_x + 2 * l.bar_cell_pitch - 2 * l.bar_cell_width;
  layout.bars_x2 = layout.bars_x1 + 4 * 8 * l.bar_cell_pitch;
  std::array<int*, 3> rows = {&layout.f_rollbar_y, &layout.r_rollbar_y, &layout.brake_y};
  for (std::size_t i = 0; i < rows.size(); ++i) {
    *rows[i] = sample_point(bar_cell_rect(l, static_cast<int>(i), 0)).y;
  }
  for (int p = 1; p <= 9; ++p) {
    layout.boostxy[static_cast<std::size_t>(p - 1)] = sample_point(knob_dot_rect(l, p));
  }
  return layout;
}

std::vector<ReferencePixel> demo_reference_pixels() {
  return demo_reference_pixels(default_demo_layout());
}

std::vector<ReferencePixel> demo_reference_pixels(const DemoLayout& layout) {
  std::vector<ReferencePixel> pixels;
  for (const BadgeSquare& square : badge_squares(layout)) {
    pixels.push_back({std::string(square.label), sample_point(square.rect), square.colour});
  }
  return pixels;
}

CockpitPixels demo_cockpit_pixels() { return demo_cockpit_pixels(default_demo_layout()); }

CockpitPixels demo_cockpit_pixels(const DemoLayout& layout) {
  CockpitPixels map;
  for (const ReferencePixel& p : demo_reference_pixels(layout)) {
    map[p.at] = {p.colour.r, p.colour.g, p.colour.b};
  }
  return map;
}

std::string dash_reader_ini_text() { return dash_reader_ini_text(default_demo_layout()); }

std::string dash_reader_ini_text(const DemoLayout& l) {
  static constexpr std::array<std::string_view, 4> kPlaces4 = {"thousands", "hundreds", "tens",
                                                               "units"};
  static constexpr std::array<std::string_view, 4> kFuelPlaces = {"tens", "units", "tenths",
                                                                  "hundredths"};
  std::ostringstream out;
  if (l.name.empty()) {
    out << "# Where Velodial reads the game's dashboard. This layout matches the\n"
           "# bundled demo game (tools/demo); a driver whose game draws its dashboard\n"
           "# elsewhere calibrates the points below.\n";
  } else {
    out << "# Where Velodial reads the game's dashboard. This layout matches the\n"
           "# bundled demo game (tools/demo) drawn in its layout \""
        << l.name << "\".\n";
  }
  out << "#\n"
         "# Every position is a pixel (x,y) of the normalized frame: the game's picture\n"
         "# cut out of any black borders and stretched to 1280 x 960, whatever the size\n"
         "# of the emulator's window. One pixel of a 320 x 200 game picture covers\n"
         "# 4 x 4.8 pixels of that frame; pick points in the middle of what they sample.\n"
         "#\n"
         "# Calibrating: start Velodial, bring the game to the cockpit view and press\n"
         "# Ctrl+S. \"screenshot.png\" shows the normalized frame with every digit\n"
         "# sample point painted red; move each point onto the middle of its segment.\n"
         "#\n"
         "# LCD digits. Each section below is one digit. Only the order of the digit\n"
         "# sections counts, not their names: engine speed (4 digits), boost (2),\n"
         "# temperature (3), fuel (4, two after the point), speed (3), gear (1).\n"
         "# Keys a to g are the seven segments: a top, b upper right, c lower right,\n"
         "# d bottom, e lower left, f upper left, g middle. A segment is on when its\n"
         "# pixel is dark (mean of red, green and blue below 128). A digit whose dark\n"
         "# segments form no numeral, a blank one included, reads 0.\n";
  const DashboardLayout layout = reader_layout(l);
  std::size_t digit = 0;
  for (std::size_t n = 0; n < kNumberCount; ++n) {
    const int digits = kNumberDigits[n];
    const bool two_decimals = n == static_cast<std::size_t>(Number::fuel);
    for (int i = 0; i < digits; ++i, ++digit) {
      out << "\n[" << kLcdSections[n];
      if (digits > 1) {
        const std::size_t place = static_cast<std::size_t>(4 - digits + i);
        out << ' ' << (two_decimals ? kFuelPlaces[static_cast<std::size_t>(i)] : kPlaces4[place]);
      }
      out << "]\n";
      for (const auto& [letter, point] : layout.digit_probes[digit]) {
        out << letter << " = " << point_text(point) << '\n';
      }
    }
  }
  out << "\n"
         "# Bar graphs: front rollbar, rear rollbar and brake bias, eight cells each,\n"
         "# sharing the area from Bars_min_x to Bars_max_x. Each bar is sampled on its\n"
         "# row at the middle of each of the eight cells and once more half a cell\n"
         "# right of Bars_max_x, which must fall on unlit background. A bar whose\n"
         "# first k cells are dark reads k - 1; a bar with no dark cell reads -1.\n"
         "[Rollbar]\n"
      << "Bars_min_x = " << layout.bars_x1 << '\n'
      << "Bars_max_x = " << layout.bars_x2 << '\n'
      << "Front_rollbar_y = " << layout.f_rollbar_y << '\n'
      << "Rear_rollbar_y = " << layout.r_rollbar_y << '\n'
      << "Brake_y = " << layout.brake_y << '\n'
      << "\n"
         "# The boost knob's nine positions, 1 to 9, each a point (x,y). The first\n"
         "# point that is dark gives the knob's position.\n"
         "[Boost knob]\n";
  for (std::size_t p = 0; p < layout.boostxy.size(); ++p) {
    out << "Boost_knob_" << p + 1 << " = " << point_text(layout.boostxy[p]) << '\n';
  }
  return out.str();
}

std::string cockpit_detection_text() { return cockpit_detection_text(default_demo_layout()); }

std::string cockpit_detection_text(const DemoLayout& layout) {
  std::ostringstream out;
  for (const ReferencePixel& p : demo_reference_pixels(layout)) {
    out << p.label << " = " << p.at.x << ", " << p.at.y << ", " << int(p.colour.r) << ", "
        << int(p.colour.g) << ", " << int(p.colour.b) << '\n';
  }
  return out.str();
}

}  // namespace velodial::demo
