/*
 * Works out where a game's dashboard values sit on screen by watching which pixels change over a
 * set of pictures. CalibrationInput shrinks each capture to a 320 x 200 GamePicture and thins the
 * set as it grows. Its calibrate method groups the pictures into views, takes the largest view
 * with LCD digits as the cockpit, and turns that view's pixel changes into rectangles called
 * blobs. Digits, bar graphs and the boost knob are then looked for in that order, because each
 * stage marks its blobs as claimed and the next one searches only what is left. A layout is handed
 * out only after the real reader has read the kept pictures back with it and agreed. The text
 * functions at the end write the result as settings.
 */
#include "core/dashboard_calibrator.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <numeric>
#include <set>
#include <sstream>
#include <string_view>
#include <tuple>
#include <unordered_map>
#include <utility>

#include "core/image_processing.h"

namespace velodial {
namespace {

// The game's own picture, which every normalized frame stretches.
constexpr int kGameWidth = 320;
constexpr int kGameHeight = 200;
constexpr int kLetters = 7;
constexpr std::array<char, kLetters> kLetterNames = {'a', 'b', 'c', 'd', 'e', 'f', 'g'};

// The normalized-frame pixel in the middle of game pixel (x, y): the middle
// of its block whatever the two scalings made of the block's edges.
Point frame_point(int x, int y) {
  // With a 1280 x 960 frame, x gives 4x + 2, so game column 0 maps to 2 and column 319 to 1278. A
  // row is 4.8 frame pixels high, so y = 0 gives 2, y = 1 gives 7 and y = 2 gives 12. The 2LL does
  // the products in 64 bits.
  return {static_cast<int>((2LL * x + 1) * kFrameWidth / (2 * kGameWidth)),
          static_cast<int>((2LL * y + 1) * kFrameHeight / (2 * kGameHeight))};
}

// The mean of the three channels decides: (127, 128, 128) adds up to 383 and is dark, (128, 128,
// 128) adds up to 384 and is light. Two colours on the same side of this limit count as no change
// at all in pixel_history.
bool dark(Rgb c) { return c.r + c.g + c.b < 3 * 128; }

constexpr std::size_t kGamePixels = static_cast<std::size_t>(kGameWidth * kGameHeight);

// The share of game pixels with exactly the same colour in both pictures. calibrate puts two
// pictures in one view from 0.5 on, which is 32000 of the 64000 pixels.
double similarity(const GamePicture& a, const GamePicture& b) {
  std::size_t same = 0;
  for (std::size_t i = 0; i < kGamePixels; ++i) same += a.at(i) == b.at(i) ? 1 : 0;
  return static_cast<double>(same) / static_cast<double>(kGamePixels);
}

// The game's picture as a capture of exactly 320 x 200: its normalized frame
// has at each block middle the colour the picture was read at, since nearest-
// neighbour scaling from 320 x 200 maps every block middle back to its own
// game pixel. The reader reads the calibrator's points from it as from the
// frame of the capture itself.
void as_capture(const GamePicture& picture, Image& capture) {
  // The same Image may be handed in again and again: the size is set anew and each of its pixels
  // overwritten, so nothing of the picture before is left in it.
  capture.resize(kGameWidth, kGameHeight);
  for (int y = 0; y < kGameHeight; ++y) {
    for (int x = 0; x < kGameWidth; ++x) capture.set_pixel(x, y, picture.at(x, y));
  }
}

// "2nd", "4th", "32nd".
std::string ordinal(std::size_t n) {
  // The teens are tested first because 11, 12 and 13 take "th" although they end in 1, 2 and 3: 12
  // gives "12th", 32 gives "32nd" and 111 gives "111th".
  const std::size_t ten = n % 10;
  const bool teen = n % 100 / 10 == 1;
  const char* end = teen || ten == 0 || ten > 3 ? "th" : ten == 1 ? "st" : ten == 2 ? "nd" : "rd";
  return std::to_string(n) + end;
}

// The whole rebuilt capture, given as the crop so that no border search runs on it again. The
// borders were already cut when the GamePicture was made, and a dark edge of the game's own
// picture must stay in place.
constexpr CropBox kGameBox = {0, 0, kGameWidth, kGameHeight};

// Whether the frame pixel at (x, y) is the middle of a game pixel's block (or
// lies outside the frame, where every frame reads black): only there does
// the picture kept by the calibrator tell what the capture's frame shows.
bool block_middle(long long x, long long y) {
  if (x < 0 || y < 0 || x >= kFrameWidth || y >= kFrameHeight) return true;
  const int fx = static_cast<int>(x);
  const int fy = static_cast<int>(y);
  // Goes from the frame pixel to its game pixel and back to that block's middle; only a middle
  // returns to itself. Column 2 belongs to game column 0, whose middle is 2, so it passes; column
  // 3 belongs to the same block and fails.
  const Point m = frame_point(static_cast<int>(source_index(fx, kGameWidth, kFrameWidth)),
                              static_cast<int>(source_index(fy, kGameHeight, kFrameHeight)));
  return m.x == fx && m.y == fy;
}

// Whether every pixel that the reader and the cockpit-view test sample is a
// block middle.
bool samples_block_middles(const DashboardLayout& layout, const CockpitPixels& reference) {
  // The three kinds of points the reader samples are checked first (digit segments, bar cells,
  // knob marks), then the reference pixels. A new kind of sample in the reader needs a check here
  // too, or the read-back in calibrate would compare against pixels the kept pictures cannot vouch
  // for.
  for (const DigitProbe& probe : layout.digit_probes) {
    for (const auto& entry : probe) {
      if (!block_middle(entry.second.x, entry.second.y)) return false;
    }
  }
  for (int y : {layout.f_rollbar_y, layout.r_rollbar_y, layout.brake_y}) {
    for (int s = 0; s < 9; ++s) {
      if (!block_middle(bar_sample_x(layout, s), y)) return false;
    }
  }
  for (const Point& p : layout.boostxy) {
    if (!block_middle(p.x, p.y)) return false;
  }
  for (const auto& entry : reference) {
    if (!block_middle(entry.first.x, entry.first.y)) return false;
  }
  return true;
}

// One bit per cockpit picture: whether a thing is dark in it.
using Bits = std::vector<std::uint64_t>;

// Picture 70 is bit 6 of word 1. The index counts pictures within the cockpit view and must be
// below the number the set was sized for; there is no range check.
bool bit(const Bits& b, std::size_t t) { return (b[t / 64] >> (t % 64)) & 1U; }
// True when b is dark wherever a is. Both sets must come from the same pixel_history call, since b
// is indexed by a's length.
bool subset(const Bits& a, const Bits& b) {
  for (std::size_t i = 0; i < a.size(); ++i) {
    if ((a[i] & ~b[i]) != 0) return false;
  }
  return true;
}
// True when no picture has both dark. Like subset, it needs two sets of equal length.
bool disjoint(const Bits& a, const Bits& b) {
  for (std::size_t i = 0; i < a.size(); ++i) {
    if ((a[i] & b[i]) != 0) return false;
  }
  return true;
}

// In game pixels, with the right and bottom edges exclusive: x = 10 and w = 3 cover columns 10, 11
// and 12.
struct Rect {
  int x = 0;
  int y = 0;
  int w = 0;
  int h = 0;
  friend bool operator==(const Rect&, const Rect&) = default;
};

bool same_colour(Rgb a, Rgb b) { return a == b; }

// A rectangle of game pixels that switch together between one dark and one
// light colour.
struct Blob {
  Rect r;
  // Bit t is set where the blob shows its dark colour in picture t of the view. Picture t is a
  // place in the view's own list, not in the whole recording.
  Bits on;
  Rgb dark_colour;
  Rgb light_colour;
  // Set once a digit or a bar graph has taken the blob. The later searches pass over claimed
  // blobs, so one rectangle cannot serve as two things.
  bool claimed = false;
};

// What the cockpit pictures show at each game pixel.
struct PixelHistory {
  // One entry per game pixel, row by row. It is empty for a pixel that changed in any way,
  // including one with three or more colours that ends up in no blob.
  std::vector<std::optional<Rgb>> constant;  // the one colour, if it never changes
  // Samples and the knob search refer to blobs by their index here, so once pixel_history has
  // returned, the order and number of the blobs must not change; only the claimed marks do.
  std::vector<Blob> blobs;
};

// First sorts the pixels into constant, two-coloured and the rest, then joins neighbouring
// two-coloured pixels with equal histories into blobs. The list must hold at least one picture, as
// the first one is read without a check; with a single picture everything would be constant.
PixelHistory pixel_history(const std::vector<const GamePicture*>& pictures) {
  const std::size_t n = pictures.size();
  // Rounded up to whole 64-bit words: 64 pictures need one word, 65 need two.
  const std::size_t words = (n + 63) / 64;
  const std::size_t count = static_cast<std::size_t>(kGameWidth * kGameHeight);
  PixelHistory h;
  h.constant.assign(count, std::nullopt);
  std::vector<Bits> on(count);
  std::vector<std::array<Rgb, 2>> colours(count);
  std::vector<bool> active(count, false);
  for (std::size_t i = 0; i < count; ++i) {
    const Rgb first = pictures[0]->at(i);
    std::optional<Rgb> second;
    bool more = false;
    for (std::size_t t = 1; t < n && !more; ++t) {
      const Rgb c = pictures[t]->at(i);
      if (c == first) continue;
      if (!second) {
        second = c;
      } else if (!(c == *second)) {
        more = true;
      }
    }
    // A third colour rules the pixel out, as with moving scenery: it becomes neither constant nor
    // part of a blob, and so nothing that needs a steady colour can be placed over it.
    if (more) continue;
    if (!second) {
      h.constant[i] = first;
      continue;
    }
    if (dark(first) == dark(*second)) continue;  // the reader could not tell them apart
    const Rgb dark_colour = dark(first) ? first : *second;
    colours[i] = {dark_colour, dark(first) ? *second : first};
    on[i].assign(words, 0);
    for (std::size_t t = 0; t < n; ++t) {
      if (pictures[t]->at(i) == dark_colour) on[i][t / 64] |= std::uint64_t{1} << (t % 64);
    }
    active[i] = true;
  }
  // Rectangles of pixels with the same history.
  std::vector<bool> seen(count, false);
  // A flood fill from the first unvisited pixel of each region. Pixels are marked as seen when
  // they are pushed, not when they are popped, so none gets onto the stack twice.
  for (int y = 0; y < kGameHeight; ++y) {
    for (int x = 0; x < kGameWidth; ++x) {
      const std::size_t start = static_cast<std::size_t>(y * kGameWidth + x);
      if (!active[start] || seen[start]) continue;
      std::vector<std::size_t> stack = {start};
      seen[start] = true;
      int x0 = x, x1 = x, y0 = y, y1 = y;
      std::size_t members = 0;
      while (!stack.empty()) {
        const std::size_t i = stack.back();
        stack.pop_back();
        ++members;
        const int px = static_cast<int>(i) % kGameWidth;
        const int py = static_cast<int>(i) / kGameWidth;
        x0 = std::min(x0, px);
        x1 = std::max(x1, px);
        y0 = std::min(y0, py);
        y1 = std::max(y1, py);
        const std::array<std::pair<int, int>, 4> steps = {{{1, 0}, {-1, 0}, {0, 1}, {0, -1}}};
        for (const auto& [dx, dy] : steps) {
          const int nx = px + dx;
          const int ny = py + dy;
          if (nx < 0 || ny < 0 || nx >= kGameWidth || ny >= kGameHeight) continue;
          const std::size_t j = static_cast<std::size_t>(ny * kGameWidth + nx);
          // Both the history and the colour pair must match. Two things that happen to switch
          // together but are drawn in different colours stay separate blobs.
          if (seen[j] || !active[j] || on[j] != on[start] || !(colours[j] == colours[start])) {
            continue;
          }
          seen[j] = true;
          stack.push_back(j);
        }
      }
      const Rect r = {x0, y0, x1 - x0 + 1, y1 - y0 + 1};
      // The region fills its bounding box only if the counts agree. An L of three pixels in a 2 x
      // 2 box gives 3 against 4 and is dropped; its pixels stay non-constant.
      if (members != static_cast<std::size_t>(r.w * r.h)) continue;  // no rectangle
      h.blobs.push_back({r, on[start], colours[start][0], colours[start][1]});
    }
  }
  return h;
}

// Whether every pixel of `r` keeps the colour `c` on every cockpit picture.
bool constant_rect(const PixelHistory& h, const Rect& r, Rgb c) {
  // Callers step outwards until this fails, for example to the left of a bar graph or around a
  // growing patch, so a rectangle that leaves the picture has to give false before any pixel is
  // looked up.
  if (r.x < 0 || r.y < 0 || r.x + r.w > kGameWidth || r.y + r.h > kGameHeight) return false;
  for (int y = r.y; y < r.y + r.h; ++y) {
    for (int x = r.x; x < r.x + r.w; ++x) {
      const auto& k = h.constant[static_cast<std::size_t>(y * kGameWidth + x)];
      if (!k || !same_colour(*k, c)) return false;
    }
  }
  return true;
}

// What a sample shows over time: a blob's history, or always dark or light.
struct Sample {
  // An index into PixelHistory::blobs, or -1 for something that never switched. A default Sample
  // therefore means always light, which fit_digit and complete_bar rely on when they leave one
  // untouched.
  int blob = -1;
  bool always_dark = false;
  bool dark_in(const PixelHistory& h, std::size_t t) const {
    return blob >= 0 ? bit(h.blobs[static_cast<std::size_t>(blob)].on, t) : always_dark;
  }
};

// The small "n" a gear digit shows in neutral: no numeral, but the game's.
constexpr unsigned kNeutral = (1U << 2) | (1U << 4) | (1U << 6);

// Segment a is bit 0 and g is bit 6, so the letters "bc" make 2 + 4 = 6. The table is built from
// the reader's own list on the first call, which keeps the two in agreement; a pattern not in it
// gives -1.
int numeral_of(unsigned segments) {
  static const std::map<unsigned, int> table = [] {
    std::map<unsigned, int> m;
    for (const auto& [letters, digit] : kLcdNumbers) {
      unsigned bits = 0;
      for (char c : letters) bits |= 1U << (c - 'a');
      m[bits] = digit;
    }
    return m;
  }();
  const auto it = table.find(segments);
  return it == table.end() ? -1 : it->second;
}

// A digit's shape: the box and each segment's rectangle relative to it.
struct DigitShape {
  int w = 0;
  int h = 0;
  std::array<Rect, kLetters> seg{};
  Rgb dark_colour;
  Rgb light_colour;
  // The match is exact, colours included. Digits that differ by one pixel in one segment become
  // two shapes, and group_numbers never joins digits of different shapes.
  friend bool operator==(const DigitShape& a, const DigitShape& b) {
    return a.w == b.w && a.h == b.h && a.seg == b.seg && a.dark_colour == b.dark_colour &&
           a.light_colour == b.light_colour;
  }
};

struct Digit {
  // An index into the list of shapes, which may grow at its end but must not be reordered while
  // digits refer to it.
  std::size_t shape = 0;
  Point origin;
  std::array<Sample, kLetters> seg{};
  int switching = 0;  // segments seen both dark and light
  // Packs the segments that are dark in picture t in the bit order numeral_of expects.
  unsigned segments_in(const PixelHistory& h, std::size_t t) const {
    unsigned bits = 0;
    for (int s = 0; s < kLetters; ++s) {
      if (seg[static_cast<std::size_t>(s)].dark_in(h, t)) bits |= 1U << s;
    }
    return bits;
  }
  // The value the reader gives: a blank, an "n" or no numeral read 0.
  int value_in(const PixelHistory& h, std::size_t t) const {
    // numeral_of gives -1 for a blank or an "n", and the maximum turns that into 0. A number with
    // blank leading places thus still gets its right value: blank, 8, 5, 0 counts as 850.
    return std::max(0, numeral_of(segments_in(h, t)));
  }
};

// Whether the digit shows a numeral, a blank or the neutral "n" on every
// picture: only 10 of the 128 patterns are numerals, so a wrong fit shows
// itself.
bool reads_everywhere(const Digit& d, const PixelHistory& h, std::size_t n) {
  // One unreadable pattern in one picture is enough to reject the digit. Blank and neutral are let
  // through, because leading places go blank and the gear shows "n".
  for (std::size_t t = 0; t < n; ++t) {
    const unsigned bits = d.segments_in(h, t);
    if (bits != 0 && bits != kNeutral && numeral_of(bits) < 0) return false;
  }
  return true;
}

// The free space between two ranges with exclusive ends, and 0 when they meet or overlap: 3 to 6
// and 6 to 9 give 0, 3 to 6 and 7 to 9 give 1. Rectangles that meet only at a corner count as
// touching.
int gap(int a0, int a1, int b0, int b1) { return std::max(0, std::max(a0, b0) - std::min(a1, b1)); }
bool touching(const Rect& a, const Rect& b) {
  return gap(a.x, a.x + a.w, b.x, b.x + b.w) == 0 && gap(a.y, a.y + a.h, b.y, b.y + b.h) == 0;
}

// Where each segment's middle lies in its digit's box, from 0 to 1.
constexpr std::array<std::pair<double, double>, kLetters> kIdeal = {{
    {0.5, 0.0},   // a
    {1.0, 0.25},  // b
    {1.0, 0.75},  // c
    {0.5, 1.0},   // d
    {0.0, 0.75},  // e
    {0.0, 0.25},  // f
    {0.5, 0.5},   // g
}};

// Digits whose seven segments all switched: clusters of touching blobs of the
// same colours, each segment taken from the blob nearest its place.
void find_whole_digits(PixelHistory& h, std::size_t n, std::vector<DigitShape>& shapes,
                       std::vector<Digit>& digits) {
  // Clusters are built with a union-find over all pairs of blobs, each cluster is fitted to the
  // ideal seven-segment layout, and a fit that reads as numerals throughout is kept. The shapes
  // found here are the templates for find_partial_digits and extend_numbers, so this search has to
  // run first.
  const std::size_t count = h.blobs.size();
  std::vector<std::size_t> parent(count);
  std::iota(parent.begin(), parent.end(), 0);
  // Follows the parents to the representative of the cluster and shortens the path on the way, so
  // later look-ups stay quick.
  auto root = [&](std::size_t i) {
    while (parent[i] != i) i = parent[i] = parent[parent[i]];
    return i;
  };
  for (std::size_t i = 0; i < count; ++i) {
    for (std::size_t j = i + 1; j < count; ++j) {
      const Blob& a = h.blobs[i];
      const Blob& b = h.blobs[j];
      if (a.dark_colour == b.dark_colour && a.light_colour == b.light_colour &&
          touching(a.r, b.r)) {
        parent[root(i)] = root(j);
      }
    }
  }
  std::map<std::size_t, std::vector<std::size_t>> clusters;
  for (std::size_t i = 0; i < count; ++i) clusters[root(i)].push_back(i);
  for (const auto& [key, members] : clusters) {
    // Fewer than seven blobs cannot fill seven segments. More are allowed: the surplus ones are
    // simply not chosen.
    if (members.size() < kLetters) continue;
    int x0 = kGameWidth, y0 = kGameHeight, x1 = 0, y1 = 0;
    for (std::size_t m : members) {
      const Rect& r = h.blobs[m].r;
      x0 = std::min(x0, r.x);
      y0 = std::min(y0, r.y);
      x1 = std::max(x1, r.x + r.w);
      y1 = std::max(y1, r.y + r.h);
    }
    const double w = x1 - x0;
    const double ht = y1 - y0;
    // A digit is at least 5 high and 3 wide, and never wider than high. This drops specks and rows
    // of touching marks before the fit divides by the box size.
    if (ht < 5 || w < 3 || ht < w) continue;
    Digit d;
    DigitShape shape{static_cast<int>(w), static_cast<int>(ht), {}, {}, {}};
    std::set<std::size_t> used;
    bool ok = true;
    for (int s = 0; s < kLetters && ok; ++s) {
      double best = 1e9;
      std::size_t chosen = count;
      for (std::size_t m : members) {
        if (used.count(m) != 0) continue;
        const Rect& r = h.blobs[m].r;
        // The blob's middle as a fraction of the box. In a box 10 wide and 18 high, a blob at x 8,
        // y 1 that is 2 wide and 7 high lies at (0.9, 0.25), which is 0.1 away from the place of
        // segment b.
        const double u = (r.x + r.w / 2.0 - x0) / w;
        const double v = (r.y + r.h / 2.0 - y0) / ht;
        const auto [iu, iv] = kIdeal[static_cast<std::size_t>(s)];
        const double dist = std::hypot(u - iu, v - iv);
        if (dist < best) {
          best = dist;
          chosen = m;
        }
      }
      // Either no blob was left to choose or the nearest one lies too far from the segment's
      // place. One missing segment gives up the whole cluster.
      if (chosen == count || best > 0.3) {
        ok = false;
        break;
      }
      const Rect& r = h.blobs[chosen].r;
      // Segments a, d and g lie flat and the other four stand upright. A blob lying the wrong way
      // round rejects the cluster; a square one passes as either.
      const bool across = s == 0 || s == 3 || s == 6;
      if (across ? r.w < r.h : r.h < r.w) ok = false;
      used.insert(chosen);
      d.seg[static_cast<std::size_t>(s)].blob = static_cast<int>(chosen);
      shape.seg[static_cast<std::size_t>(s)] = {r.x - x0, r.y - y0, r.w, r.h};
    }
    // A rejected cluster leaves its blobs unclaimed, so the partial digits, the bar graphs and the
    // knob can still use them.
    if (!ok || !reads_everywhere(d, h, n)) continue;
    shape.dark_colour = h.blobs[members[0]].dark_colour;
    shape.light_colour = h.blobs[members[0]].light_colour;
    // Digits drawn alike share one shape entry, and their equal index is what later tells that
    // they may belong to one number.
    auto known = std::find(shapes.begin(), shapes.end(), shape);
    if (known == shapes.end()) known = shapes.insert(shapes.end(), shape);
    d.shape = static_cast<std::size_t>(known - shapes.begin());
    d.origin = {x0, y0};
    d.switching = kLetters;
    // Claims the whole cluster, not only the seven chosen blobs, so that a surplus blob touching a
    // digit is not later taken for a bar cell or a knob mark.
    for (std::size_t m : members) h.blobs[m].claimed = true;
    digits.push_back(d);
  }
}

// A digit of a known shape at `origin`: each segment a free blob exactly in
// its place, or a rectangle that keeps the shape's dark or light colour.
std::optional<Digit> fit_digit(const PixelHistory& h, std::size_t n,
                               const std::vector<DigitShape>& shapes, std::size_t shape,
                               Point origin) {
  // Tries each segment as a switching blob, then as constantly dark, then as constantly light, and
  // gives nothing as soon as one fits none of these. It claims nothing itself, because callers
  // compare several fits and keep one at most.
  const DigitShape& s = shapes[shape];
  Digit d;
  d.shape = shape;
  d.origin = origin;
  for (std::size_t l = 0; l < kLetters; ++l) {
    const Rect r = {origin.x + s.seg[l].x, origin.y + s.seg[l].y, s.seg[l].w, s.seg[l].h};
    int found = -1;
    for (std::size_t b = 0; b < h.blobs.size(); ++b) {
      const Blob& blob = h.blobs[b];
      // Claimed blobs are passed over, and since their pixels changed they fail the two constant
      // tests as well. A segment therefore cannot be laid over a blob that another digit holds.
      if (!blob.claimed && blob.r == r && blob.dark_colour == s.dark_colour &&
          blob.light_colour == s.light_colour) {
        found = static_cast<int>(b);
        break;
      }
    }
    if (found >= 0) {
      d.seg[l].blob = found;
      ++d.switching;
    } else if (constant_rect(h, r, s.dark_colour)) {
      d.seg[l].always_dark = true;
    } else if (!constant_rect(h, r, s.light_colour)) {
      // Reached when the rectangle is neither dark nor light throughout. A constantly light
      // segment falls through with its default Sample, which already means always light.
      return std::nullopt;
    }
  }
  if (!reads_everywhere(d, h, n)) return std::nullopt;
  return d;
}

// Only the segments tied to a blob have anything to claim; the constant ones hold -1.
void claim(PixelHistory& h, const Digit& d) {
  for (const Sample& s : d.seg) {
    if (s.blob >= 0) h.blobs[static_cast<std::size_t>(s.blob)].claimed = true;
  }
}

// Digits with segments that never switched, placed from a switching segment
// and the shape of a whole digit.
void find_partial_digits(PixelHistory& h, std::size_t n, const std::vector<DigitShape>& shapes,
                         std::vector<Digit>& digits) {
  // The claimed marks are read afresh on each turn, since a digit placed for one blob usually
  // takes further blobs that come later in the list.
  for (std::size_t b = 0; b < h.blobs.size(); ++b) {
    if (h.blobs[b].claimed) continue;
    const Rect r = h.blobs[b].r;
    std::optional<Digit> best;
    for (std::size_t s = 0; s < shapes.size(); ++s) {
      for (const Rect& seg : shapes[s].seg) {
        // A blob can stand for any segment of its size. A flat one may be the top, middle or
        // bottom of a digit, which gives up to three origins to try per shape.
        if (seg.w != r.w || seg.h != r.h) continue;
        auto d = fit_digit(h, n, shapes, s, {r.x - seg.x, r.y - seg.y});
        // The fit that explains the most switching blobs wins, and the first one found wins a tie.
        // Fewer would leave blobs over that in truth belong to the same digit.
        if (d && (!best || d->switching > best->switching)) best = d;
      }
    }
    if (!best) continue;
    claim(h, *best);
    digits.push_back(*best);
  }
}

// A number: digits of one shape on one row at an even pitch.
struct Number {
  std::vector<Digit> digits;  // left to right
  // The step in game pixels from one digit to the next, or 0 when the shape has no two digits on
  // one row.
  int pitch = 0;
  std::string role;
  // Filled by calibrate only after extend_numbers has run, as a digit added at the front changes
  // the value. The fuel is held in hundredths, because its decimal point is not part of it.
  std::vector<long long> values;  // per cockpit picture
};

// Whether nothing but the LCD's own background (and a decimal point) lies
// between two digits of a row: numbers stand in windows of their own, so the
// panel between two windows parts them even where they are close.
bool same_window(const PixelHistory& h, const std::vector<DigitShape>& shapes, const Digit& a,
                 const Digit& b) {
  // Expects a to be the left one of the two; with the order swapped the columns between them would
  // be an empty range and the answer true.
  const DigitShape& s = shapes[a.shape];
  const int mid = a.origin.x + s.w / 2;
  if (a.origin.y < 1) return true;
  // The pixel just above the middle of the left digit is taken as the window's background colour.
  const auto& above = h.constant[static_cast<std::size_t>((a.origin.y - 1) * kGameWidth + mid)];
  if (!above || dark(*above)) return true;  // no window to tell by
  for (int y = a.origin.y; y < a.origin.y + s.h; ++y) {
    for (int x = a.origin.x + s.w; x < b.origin.x; ++x) {
      const auto& c = h.constant[static_cast<std::size_t>(y * kGameWidth + x)];
      // One pixel between the digits that changes, or has a colour other than the background or
      // the digits' dark colour, separates the two windows. A decimal point passes because it is
      // drawn in the dark colour.
      if (!c || !(*c == *above || *c == s.dark_colour)) return false;
    }
  }
  return true;
}

// Sorts the digits by shape, row and column, so that candidates for one number stand next to each
// other, and then starts a new number wherever a digit does not join the one before it. The digits
// come by value because they are reordered.
std::vector<Number> group_numbers(const PixelHistory& h, const std::vector<DigitShape>& shapes,
                                  std::vector<Digit> digits) {
  std::sort(digits.begin(), digits.end(), [](const Digit& a, const Digit& b) {
    return std::tie(a.shape, a.origin.y, a.origin.x) < std::tie(b.shape, b.origin.y, b.origin.x);
  });
  // The smallest step between neighbours of a shape is its pitch.
  std::map<std::size_t, int> pitch;
  // The distance between two separate numbers on a row is measured as well, but only the smallest
  // step counts, and that is the one inside a number.
  for (std::size_t i = 1; i < digits.size(); ++i) {
    const Digit& a = digits[i - 1];
    const Digit& b = digits[i];
    if (a.shape != b.shape || a.origin.y != b.origin.y) continue;
    const int step = b.origin.x - a.origin.x;
    auto [it, added] = pitch.emplace(a.shape, step);
    if (!added) it->second = std::min(it->second, step);
  }
  std::vector<Number> numbers;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    const Digit& d = digits[i];
    // A step of up to one and a half pitches joins, which leaves room for a decimal point. With a
    // pitch of 10, digits at 10, 20, 35 and 60 give steps of 10, 15 and 25: the first three form
    // one number and the last starts another.
    const bool joins = i > 0 && !numbers.empty() && digits[i - 1].shape == d.shape &&
                       digits[i - 1].origin.y == d.origin.y && pitch.count(d.shape) != 0 &&
                       2 * (d.origin.x - digits[i - 1].origin.x) <= 3 * pitch[d.shape] &&
                       same_window(h, shapes, digits[i - 1], d);
    if (!joins) numbers.push_back({});
    numbers.back().digits.push_back(d);
    numbers.back().pitch = pitch.count(d.shape) != 0 ? pitch[d.shape] : 0;
  }
  return numbers;
}

// A digit that never changed beside a number, one pitch away or up to half a
// pitch further, as digits are joined into a number (a decimal point widens
// the step it stands in: the whole part of a fuel that falls by less than
// one unit in a drive never changes): it shows a numeral in the number's
// shape on every picture, with at least one segment dark (a digit that is
// always blank cannot be told from the panel), in the number's own window.
std::optional<Digit> fit_beside(const PixelHistory& h, std::size_t n,
                                const std::vector<DigitShape>& shapes, const Number& number,
                                int side) {
  const Digit& edge = side < 0 ? number.digits.front() : number.digits.back();
  // With a pitch of 10 the steps 10 to 15 are tried, nearest first, which is the same limit
  // group_numbers uses for joining.
  for (int step = number.pitch; 2 * step <= 3 * number.pitch; ++step) {
    const Point at = {edge.origin.x + side * step, edge.origin.y};
    auto d = fit_digit(h, n, shapes, edge.shape, at);
    // A digit with a switching segment is not taken here: find_partial_digits has already had its
    // chance to place it.
    if (!d || d->switching > 0) continue;
    bool any_dark = false;
    for (const Sample& s : d->seg) any_dark = any_dark || s.always_dark;
    if (!any_dark) continue;
    // same_window wants the left digit first, so the order of the two depends on the side.
    if (!(side < 0 ? same_window(h, shapes, *d, edge) : same_window(h, shapes, edge, *d))) {
      continue;
    }
    return d;
  }
  return std::nullopt;
}

void extend_numbers(const PixelHistory& h, std::size_t n, const std::vector<DigitShape>& shapes,
                    std::vector<Number>& numbers) {
  for (Number& number : numbers) {
    // Without a pitch there is no distance at which to look for a neighbour. This holds for a
    // shape that occurs only once on its row, such as a lone gear digit.
    if (number.pitch <= 0) continue;
    for (int side : {-1, 1}) {
      // Goes on until nothing fits, since several constant digits can stand in a row. It ends
      // because each new digit moves the edge outwards and a place outside the picture never fits.
      for (;;) {
        auto d = fit_beside(h, n, shapes, number, side);
        if (!d) break;
        if (side < 0) {
          number.digits.insert(number.digits.begin(), *d);
        } else {
          number.digits.push_back(*d);
        }
      }
    }
  }
}

std::string point_text(Point p) {
  return "(" + std::to_string(p.x) + ", " + std::to_string(p.y) + ")";
}

// The position is the first digit's upper left game pixel in frame coordinates, so that it can be
// compared with the points of the layout.
std::string number_text(const Number& number) {
  return std::to_string(number.digits.size()) + "-digit number at " +
         point_text(frame_point(number.digits.front().origin.x, number.digits.front().origin.y));
}

// Counts the steps upwards, whatever their size: 5, 7, 7, 3, 4 rises twice. Fewer than two values
// give 0.
int rises(const std::vector<long long>& v) {
  int count = 0;
  for (std::size_t i = 1; i < v.size(); ++i) count += v[i] > v[i - 1] ? 1 : 0;
  return count;
}
// How far a value moved in all: the sum of its steps.
long long travel(const std::vector<long long>& v) {
  // The same row 5, 7, 7, 3, 4 travels 2 + 0 + 4 + 1 = 7; ups and downs do not cancel out.
  long long sum = 0;
  for (std::size_t i = 1; i < v.size(); ++i) sum += std::llabs(v[i] - v[i - 1]);
  return sum;
}

// A bar graph: a row of eight equal cells whose dark part grows from the left.
struct BarRow {
  Rect cell0;  // the first cell
  // In game pixels, and 0 when only one cell of the row ever switched.
  int pitch = 0;
  // Holds just the switching cells until complete_bar has added the constant ones on both sides.
  std::vector<Sample> cells;  // eight
  Rgb dark_colour;
  Rgb light_colour;
};

// Sorts the unclaimed blobs into rows and cuts each row into runs of evenly spaced, nested cells.
// Each unclaimed blob ends up in one run, even a lone one with pitch 0; calibrate decides which
// runs are bar graphs.
std::vector<BarRow> find_bar_rows(PixelHistory& h) {
  // Free blobs of one size and colours on one row, left to right.
  std::map<std::tuple<int, int, int, int, int, int, int>, std::vector<std::size_t>> rows;
  for (std::size_t b = 0; b < h.blobs.size(); ++b) {
    const Blob& blob = h.blobs[b];
    if (blob.claimed) continue;
    // The height, size and both colours must agree. Each colour is packed into one integer, with
    // red in the highest byte.
    const auto key = std::make_tuple(
        blob.r.y, blob.r.w, blob.r.h,
        blob.dark_colour.r * 65536 + blob.dark_colour.g * 256 + blob.dark_colour.b,
        blob.light_colour.r * 65536 + blob.light_colour.g * 256 + blob.light_colour.b, 0, 0);
    rows[key].push_back(b);
  }
  std::vector<BarRow> found;
  for (auto& [key, members] : rows) {
    std::sort(members.begin(), members.end(),
              [&](std::size_t a, std::size_t b) { return h.blobs[a].r.x < h.blobs[b].r.x; });
    // Runs of cells at one step whose dark sets nest: a cell is dark only
    // where the one left of it is.
    std::size_t start = 0;
    while (start < members.size()) {
      std::size_t end = start + 1;
      int step = 0;
      while (end < members.size()) {
        const Blob& prev = h.blobs[members[end - 1]];
        const Blob& next = h.blobs[members[end]];
        const int d = next.r.x - prev.r.x;
        // The first pair sets the step and the rest must keep to it; cells may not touch either.
        // Blobs at 40, 48, 56 and 70 make a run of three at step 8, and the one at 70 starts a run
        // of its own.
        if ((step != 0 && d != step) || d <= prev.r.w || !subset(next.on, prev.on)) break;
        step = d;
        ++end;
      }
      BarRow row;
      const Blob& first = h.blobs[members[start]];
      row.cell0 = first.r;
      row.pitch = step;
      row.dark_colour = first.dark_colour;
      row.light_colour = first.light_colour;
      for (std::size_t i = start; i < end; ++i) row.cells.push_back({static_cast<int>(members[i])});
      found.push_back(row);
      start = end;
    }
  }
  return found;
}

// Completes a run of switching cells to eight: cells left of it that are
// always dark, cells right of it that are always light.
bool complete_bar(const PixelHistory& h, BarRow& row, int pitch) {
  // If cells 3 to 5 are the ones that switched, two dark cells are added on the left and three
  // light ones on the right. The row is changed even when the answer is false, so callers pass a
  // copy.
  row.pitch = pitch;
  Rect left = row.cell0;
  for (;;) {
    const Rect next = {left.x - pitch, left.y, left.w, left.h};
    if (!constant_rect(h, next, row.dark_colour)) break;
    left = next;
    Sample s;
    s.always_dark = true;
    row.cells.insert(row.cells.begin(), s);
  }
  row.cell0 = left;
  // Too many cells mean that the dark colour goes on past the bar's left end, or that the run was
  // no bar at all.
  if (row.cells.size() > 8) return false;
  while (row.cells.size() < 8) {
    const Rect next = {row.cell0.x + static_cast<int>(row.cells.size()) * pitch, row.cell0.y,
                       row.cell0.w, row.cell0.h};
    if (!constant_rect(h, next, row.light_colour)) return false;
    // The default Sample reads as always light, which was just checked for this cell.
    row.cells.push_back({});
  }
  return true;
}

// The knob: free marks of one size and colours whose dark pictures never
// overlap and together cover every picture. Returns the most positions seen.
std::vector<std::size_t> find_knob(const PixelHistory& h, std::size_t n) {
  // For each group of equal marks, keeps one mark per history, checks that exactly one is dark in
  // each picture, and puts the group with the most positions in dial order. It looks at unclaimed
  // blobs only, so digits and bar graphs must have been claimed before.
  std::map<std::tuple<int, int, int, int>, std::vector<std::size_t>> groups;
  for (std::size_t b = 0; b < h.blobs.size(); ++b) {
    const Blob& blob = h.blobs[b];
    if (blob.claimed) continue;
    groups[std::make_tuple(
               blob.r.w, blob.r.h,
               blob.dark_colour.r * 65536 + blob.dark_colour.g * 256 + blob.dark_colour.b,
               blob.light_colour.r * 65536 + blob.light_colour.g * 256 + blob.light_colour.b)]
        .push_back(b);
  }
  std::vector<std::size_t> best;
  for (const auto& [key, members] : groups) {
    // One mark per distinct history: the one farthest from the group's middle
    // (a pointer toward the mark switches with it, nearer the hub).
    double cx = 0, cy = 0;
    for (std::size_t m : members) {
      cx += h.blobs[m].r.x + h.blobs[m].r.w / 2.0;
      cy += h.blobs[m].r.y + h.blobs[m].r.h / 2.0;
    }
    cx /= static_cast<double>(members.size());
    cy /= static_cast<double>(members.size());
    std::vector<std::size_t> marks;
    for (std::size_t m : members) {
      const auto same = std::find_if(marks.begin(), marks.end(),
                                     [&](std::size_t k) { return h.blobs[k].on == h.blobs[m].on; });
      auto far = [&](std::size_t k) {
        return std::hypot(h.blobs[k].r.x + h.blobs[k].r.w / 2.0 - cx,
                          h.blobs[k].r.y + h.blobs[k].r.h / 2.0 - cy);
      };
      if (same == marks.end()) {
        marks.push_back(m);
      } else if (far(m) > far(*same)) {
        *same = m;
      }
    }
    // A single mark that is always dark would be no blob, and a knob of more than nine positions
    // is not the one looked for.
    if (marks.size() < 2 || marks.size() > 9) continue;
    bool ok = true;
    // The two loops together ask for exactly one dark mark per picture: no two at once here, and
    // none missing in the loop after it.
    for (std::size_t i = 0; i < marks.size() && ok; ++i) {
      for (std::size_t j = i + 1; j < marks.size() && ok; ++j) {
        ok = disjoint(h.blobs[marks[i]].on, h.blobs[marks[j]].on);
      }
    }
    for (std::size_t t = 0; t < n && ok; ++t) {
      ok = std::any_of(marks.begin(), marks.end(),
                       [&](std::size_t k) { return bit(h.blobs[k].on, t); });
    }
    // Only a group with more positions than the best so far replaces it; on a tie the earlier
    // group stays.
    if (!ok || marks.size() <= best.size()) continue;
    // Positions run clockwise from the lower left, as on a dial.
    double mx = 0, my = 0;
    // The middle is taken again from the chosen marks alone, so that the dropped pointer blobs do
    // not pull it to one side.
    for (std::size_t k : marks) {
      mx += h.blobs[k].r.x + h.blobs[k].r.w / 2.0;
      my += h.blobs[k].r.y + h.blobs[k].r.h / 2.0;
    }
    mx /= static_cast<double>(marks.size());
    my /= static_cast<double>(marks.size());
    auto angle = [&](std::size_t k) {
      const double dx = h.blobs[k].r.x + h.blobs[k].r.w / 2.0 - mx;
      const double dy = h.blobs[k].r.y + h.blobs[k].r.h / 2.0 - my;
      // Screen y grows downwards, so straight below the middle is 0, left is a quarter turn, above
      // is half and right is three quarters. The negative angles of the right half get a full turn
      // added, which puts them after the left half.
      double a = std::atan2(-dx, dy);
      if (a < 0) a += 2 * std::acos(-1.0);
      return a;
    };
    std::sort(marks.begin(), marks.end(),
              [&](std::size_t a, std::size_t b) { return angle(a) < angle(b); });
    best = marks;
  }
  return best;
}

// With an even size the left or upper of the two middle pixels is taken: a width of 4 gives offset
// 1, as does a width of 3. As it goes through frame_point, the result is a block middle, which the
// read-back in calibrate depends on.
Point middle_point(const Rect& r) { return frame_point(r.x + (r.w - 1) / 2, r.y + (r.h - 1) / 2); }

// The positions here are the indices of `role` and `want` in calibrate and set the order of the
// digit probes in the layout, so they must change together.
constexpr std::array<std::string_view, 6> kRoles = {"rpm", "boost", "temp", "fuel", "mph", "gear"};

// Which of two numbers is which, by how their values move: the index (0 or 1)
// of the engine speed (of the fuel pair) or of the road speed (of the
// temperature pair), or nothing when unsure.
std::optional<int> tell_apart(const Number& a, const Number& b, bool fuel_pair) {
  if (fuel_pair) {
    // The fuel only falls (one refill allowed); the engine speed rises again
    // and again.
    const int ra = rises(a.values);
    const int rb = rises(b.values);
    // One and three rises are told apart, two and five are not. A pair in between gives no answer
    // instead of a guess, and calibrate then asks for the option.
    if (ra <= 1 && rb >= 3) return 1;  // b is the engine speed
    if (rb <= 1 && ra >= 3) return 0;
    return std::nullopt;
  }
  // The road speed moves far more than the temperature, which follows the
  // engine slowly.
  const long long ca = travel(a.values);
  const long long cb = travel(b.values);
  // Three times as far and 10 more: 100 against 30 is just enough, 100 against 31 is not. The
  // added 10 keeps two numbers that hardly moved from being told apart by chance.
  if (ca >= 3 * cb + 10) return 0;
  if (cb >= 3 * ca + 10) return 1;
  return std::nullopt;
}

}  // namespace

// Reads one colour per game pixel from the cropped and stretched frame, then tries to store them
// as a palette with one byte per pixel. Pictures with more than 256 colours keep the full list, so
// exactly one of the two forms is filled.
GamePicture::GamePicture(const Image& capture) {
  const NormalizedFrame frame = crop_black_borders_with_coords(capture).first;
  colours_.resize(kGamePixels);
  for (int y = 0; y < kGameHeight; ++y) {
    for (int x = 0; x < kGameWidth; ++x) {
      const Point p = frame_point(x, y);
      colours_[static_cast<std::size_t>(y * kGameWidth + x)] = frame.pixel(p.x, p.y);
    }
  }
  std::unordered_map<std::uint32_t, std::uint8_t> places;
  places.reserve(512);
  std::vector<std::uint8_t> index(kGamePixels);
  for (std::size_t i = 0; i < kGamePixels; ++i) {
    const Rgb c = colours_[i];
    const std::uint32_t key = (std::uint32_t{c.r} << 16) | (std::uint32_t{c.g} << 8) | c.b;
    // With 256 colours already stored the cast would wrap to 0, but such a new colour ends the
    // constructor just below, before that index is used.
    const auto [it, added] = places.emplace(key, static_cast<std::uint8_t>(palette_.size()));
    if (added) {
      if (palette_.size() == 256) {
        // Swapping with an empty vector gives the memory back, which clear() would not do. index_
        // is still empty here, as it is assigned only when the whole picture has fitted.
        std::vector<Rgb>().swap(palette_);  // more colours than a byte tells apart
        return;
      }
      palette_.push_back(c);
    }
    index[i] = it->second;
  }
  index_ = std::move(index);
  std::vector<Rgb>().swap(colours_);
  palette_.shrink_to_fit();
}

Rgb GamePicture::at(int x, int y) const { return at(static_cast<std::size_t>(y * kGameWidth + x)); }

// Counts capacity and not size, since that is the memory really held.
std::size_t GamePicture::bytes() const {
  return sizeof(GamePicture) + palette_.capacity() * sizeof(Rgb) + index_.capacity() +
         colours_.capacity() * sizeof(Rgb);
}

// Doubles the stride until the expected pictures fit: with 1000 expected and 300 allowed, a stride
// of 2 would keep 500, so it becomes 4 and keeps 250. An expected count of 0 leaves the stride
// alone, and add_picture thins the set as it grows.
CalibrationInput::CalibrationInput(std::size_t expected, std::size_t max_pictures)
    : max_pictures_(std::max<std::size_t>(1, max_pictures)) {
  while (expected > 0 && (expected + stride_ - 1) / stride_ > max_pictures_) stride_ *= 2;
}

// Keeps pictures_ and numbers_ side by side: entry i of one belongs to entry i of the other, and
// both stay in recording order, which the rise and travel counts depend on.
void CalibrationInput::add_picture(const Image& capture) {
  if (!wants_next()) {
    // A picture that is not kept is still counted, so the numbers in messages go on matching the
    // recording.
    skip_picture();
    return;
  }
  pictures_.emplace_back(capture);
  numbers_.push_back(seen_++);
  if (pictures_.size() <= max_pictures_) return;
  // Too many: every other one of those kept goes, and from now on only
  // every other one of those that would have been kept is.
  stride_ *= 2;
  // Moves the survivors to the front in place. With at most 4 allowed, the fifth picture leaves
  // numbers 0 to 4; at stride 2 the pictures 0, 2 and 4 stay, evenly spaced as if the stride had
  // been 2 from the start.
  std::size_t kept = 0;
  for (std::size_t i = 0; i < pictures_.size(); ++i) {
    if (numbers_[i] % stride_ != 0) continue;
    // The test avoids moving a picture onto itself, which could leave it empty.
    if (kept != i) pictures_[kept] = std::move(pictures_[i]);
    numbers_[kept] = numbers_[i];
    ++kept;
  }
  pictures_.erase(pictures_.begin() + static_cast<std::ptrdiff_t>(kept), pictures_.end());
  numbers_.resize(kept);
}

// For a caller that knows from wants_next that the picture would not be kept and so need not
// produce it.
void CalibrationInput::skip_picture() { ++seen_; }

std::size_t CalibrationInput::bytes() const {
  // Only the unused slots are added here, because GamePicture::bytes already includes the size of
  // the object itself.
  std::size_t sum = (pictures_.capacity() - pictures_.size()) * sizeof(GamePicture) +
                    numbers_.capacity() * sizeof(std::size_t);
  for (const GamePicture& p : pictures_) sum += p.bytes();
  return sum;
}

CalibrationResult calibrate_dashboard(const std::vector<Image>& captures,
                                      const CalibrationOptions& options) {
  // Knowing the count beforehand settles the stride at once, so no picture is converted and then
  // thrown away.
  CalibrationInput input(captures.size());
  for (const Image& capture : captures) input.add_picture(capture);
  return input.calibrate(options);
}

// Collects as many problems as it can in one run instead of stopping at the first, so that one new
// recording can cure them together. It returns early only where nothing further can be worked out,
// and sets result.layout at the very end.
CalibrationResult CalibrationInput::calibrate(const CalibrationOptions& options) const {
  CalibrationResult result;
  // Adds to both lists at once, so that gaps[i] is always the kind of problems[i].
  auto problem = [&](CalibrationGap gap, std::string line) {
    result.problems.push_back(std::move(line));
    result.gaps.push_back(gap);
  };
  if (pictures_.empty()) {
    problem(CalibrationGap::pictures,
            "No pictures: record a session of the cockpit view (or save screenshots) first.");
    return result;
  }
  const std::vector<GamePicture>& pictures = pictures_;
  if (stride_ > 1) {
    result.found.push_back("Pictures kept: every " + ordinal(stride_) + " of the " +
                           std::to_string(seen_) + ", as one calibration keeps at most " +
                           std::to_string(max_pictures_));
  }

  // Views: pictures that share most of their pixels show the same view.
  std::vector<std::vector<std::size_t>> views;
  // Each picture is compared with the first one of each view only and joins the first view that is
  // similar enough. The indices within a view stay in recording order.
  for (std::size_t i = 0; i < pictures.size(); ++i) {
    auto view = std::find_if(views.begin(), views.end(), [&](const std::vector<std::size_t>& v) {
      return similarity(pictures[v.front()], pictures[i]) >= 0.5;
    });
    if (view == views.end()) {
      views.push_back({i});
    } else {
      view->push_back(i);
    }
  }
  // Largest first, so that the search below settles on the biggest view that has a whole digit.
  // Only the list of views is reordered, not the pictures inside one.
  std::sort(views.begin(), views.end(),
            [](const auto& a, const auto& b) { return a.size() > b.size(); });

  // The cockpit view is the one whose pictures show LCD digits.
  std::size_t cockpit_view = views.size();
  PixelHistory history;
  std::vector<DigitShape> shapes;
  std::vector<Digit> digits;
  for (std::size_t v = 0; v < views.size() && cockpit_view == views.size(); ++v) {
    // A view of one picture cannot show a change.
    if (views[v].size() < 2) continue;
    std::vector<const GamePicture*> in_view;
    for (std::size_t i : views[v]) in_view.push_back(&pictures[i]);
    PixelHistory h = pixel_history(in_view);
    std::vector<DigitShape> s;
    std::vector<Digit> d;
    find_whole_digits(h, in_view.size(), s, d);
    if (d.empty()) continue;
    cockpit_view = v;
    // The digits point into this history's blobs and into this list of shapes, so the three are
    // taken over together.
    history = std::move(h);
    shapes = std::move(s);
    digits = std::move(d);
  }
  if (cockpit_view == views.size()) {
    problem(CalibrationGap::changing_values,
            "No LCD digit changed through all seven segments in any view: record the cockpit view "
            "while driving, so that the numbers change, and shift through the gears.");
    return result;
  }
  result.cockpit_view_found = true;
  // cockpit[t] is the place in `pictures` of picture t of the history; the two counts must not be
  // mixed up.
  const std::vector<std::size_t>& cockpit = views[cockpit_view];
  const std::size_t n = cockpit.size();
  result.found.push_back("Pictures: " + std::to_string(pictures.size()) + ", " + std::to_string(n) +
                         " of the cockpit view, " + std::to_string(pictures.size() - n) +
                         " of other views");

  // Digits.
  find_partial_digits(history, n, shapes, digits);
  // Follows the partial digits, because the pitch is measured over all digits found, and comes
  // before the extension, which needs that pitch.
  std::vector<Number> numbers = group_numbers(history, shapes, digits);
  extend_numbers(history, n, shapes, numbers);
  // Top to bottom, then left to right. The numbers 1 and 2 of --rpm-group and --speed-group refer
  // to this order.
  std::sort(numbers.begin(), numbers.end(), [](const Number& a, const Number& b) {
    return std::tie(a.digits.front().origin.y, a.digits.front().origin.x) <
           std::tie(b.digits.front().origin.y, b.digits.front().origin.x);
  });
  for (Number& number : numbers) {
    number.values.resize(n);
    for (std::size_t t = 0; t < n; ++t) {
      long long v = 0;
      // The digits 1, 2, 5, 0 give 1250; for the fuel that stands for 12.50.
      for (const Digit& d : number.digits) v = 10 * v + d.value_in(history, t);
      number.values[t] = v;
    }
  }
  std::map<std::size_t, std::vector<std::size_t>> by_size;
  for (std::size_t i = 0; i < numbers.size(); ++i) by_size[numbers[i].digits.size()].push_back(i);
  bool digits_ok = true;
  // Digit count to how many numbers have it: 1 + 2 + 2 x 3 + 2 x 4 makes the 17 digits of the
  // dashboard.
  const std::map<std::size_t, std::size_t> wanted = {{1, 1}, {2, 1}, {3, 2}, {4, 2}};
  for (const auto& [size, count] : wanted) {
    const std::size_t have = by_size.count(size) != 0 ? by_size[size].size() : 0;
    if (have == count) continue;
    digits_ok = false;
    std::string list;
    for (const Number& number : numbers) list += (list.empty() ? "" : "; ") + number_text(number);
    problem(CalibrationGap::changing_values,
            "Found " + std::to_string(have) + " number(s) of " + std::to_string(size) +
                " digits where the dashboard has " + std::to_string(count) +
                " (found: " + (list.empty() ? std::string("none") : list) +
                "). Record while the values change: drive, so that every digit place shows "
                "several values; a digit that never changes and shows no dark segment cannot be "
                "placed.");
  }
  // Sizes the table does not list, such as a number of five digits, are reported separately, as
  // the loop above asks only for the expected ones.
  for (const auto& [size, members] : by_size) {
    if (wanted.count(size) == 0) {
      digits_ok = false;
      for (std::size_t i : members) {
        problem(CalibrationGap::changing_values,
                "A " + number_text(numbers[i]) +
                    " fits none of the dashboard's numbers (4, 2, 3, 4, 3 and 1 digits).");
      }
    }
  }
  // Points into `numbers`, which must not grow or be sorted again from here on.
  std::array<const Number*, 6> role{};
  if (digits_ok) {
    role[1] = &numbers[by_size[2][0]];
    role[5] = &numbers[by_size[1][0]];
    const Number& four_a = numbers[by_size[4][0]];
    const Number& four_b = numbers[by_size[4][1]];
    std::optional<int> rpm;
    if (options.rpm_group) {
      // The option counts from 1. A value such as 3 becomes 2, fails the range test below and is
      // reported like a pair that could not be told apart.
      rpm = *options.rpm_group - 1;
    } else {
      rpm = tell_apart(four_a, four_b, true);
    }
    if (!rpm || *rpm < 0 || *rpm > 1) {
      digits_ok = false;
      problem(CalibrationGap::changing_values,
              "Cannot tell the engine speed from the fuel: the four-digit numbers are 1: " +
                  number_text(four_a) + " (rose " + std::to_string(rises(four_a.values)) +
                  " times), 2: " + number_text(four_b) + " (rose " +
                  std::to_string(rises(four_b.values)) +
                  " times). Record longer while driving (the fuel only falls), or say which is the "
                  "engine speed with --rpm-group 1 or --rpm-group 2.");
    } else {
      role[0] = *rpm == 0 ? &four_a : &four_b;
      role[3] = *rpm == 0 ? &four_b : &four_a;
      result.found.push_back(
          std::string("Engine speed and fuel told apart ") +
          (options.rpm_group ? "by --rpm-group" : "by their values: the fuel only fell"));
    }
    const Number& three_a = numbers[by_size[3][0]];
    const Number& three_b = numbers[by_size[3][1]];
    std::optional<int> speed;
    if (options.speed_group) {
      speed = *options.speed_group - 1;
    } else {
      speed = tell_apart(three_a, three_b, false);
    }
    if (!speed || *speed < 0 || *speed > 1) {
      digits_ok = false;
      problem(CalibrationGap::changing_values,
              "Cannot tell the road speed from the temperature: the three-digit numbers are 1: " +
                  number_text(three_a) + " (moved " + std::to_string(travel(three_a.values)) +
                  " in all), 2: " + number_text(three_b) + " (moved " +
                  std::to_string(travel(three_b.values)) +
                  " in all). Record longer while driving, or say which is the road speed with "
                  "--speed-group 1 or --speed-group 2.");
    } else {
      role[4] = *speed == 0 ? &three_a : &three_b;
      role[2] = *speed == 0 ? &three_b : &three_a;
      result.found.push_back(std::string("Road speed and temperature told apart ") +
                             (options.speed_group
                                  ? "by --speed-group"
                                  : "by their values: the road speed moved far more"));
    }
  }
  DashboardLayout layout;
  int placed = 0;
  if (digits_ok) {
    // The probes are appended in the order of kRoles, with the leading digit first. That order
    // alone tells the reader which digit is which.
    for (std::size_t r = 0; r < role.size(); ++r) {
      const Number& number = *role[r];
      std::string line = std::string(kRoles[r]) + ": " + number_text(number);
      for (const Digit& d : number.digits) {
        const DigitShape& s = shapes[d.shape];
        DigitProbe probe;
        for (std::size_t l = 0; l < kLetters; ++l) {
          const Rect seg = {d.origin.x + s.seg[l].x, d.origin.y + s.seg[l].y, s.seg[l].w,
                            s.seg[l].h};
          probe[std::string(1, kLetterNames[l])] = middle_point(seg);
        }
        // Counts segments that were never seen to switch, so that the user learns how much of the
        // layout rests on the shape alone.
        placed += kLetters - d.switching;
        layout.digit_probes.push_back(probe);
      }
      result.found.push_back(line);
    }
    result.found.push_back(
        "Digits: 17, every one reading a numeral or a blank on every cockpit picture; " +
        (placed == 0 ? std::string("every segment was seen dark and light")
                     : std::to_string(placed) +
                           " segments never changed and are placed from the shape of the "
                           "digits beside them"));
  }

  // Bar graphs.
  std::vector<BarRow> rows = find_bar_rows(history);
  // The three bar graphs start at the same column with equal cells and pitch, so rows are grouped
  // by exactly that and the largest group is taken.
  std::map<std::tuple<int, int, int, int>, std::vector<BarRow>> bar_classes;
  // Rows of a single switching cell take the pitch of a row of the same cells.
  std::map<std::pair<int, int>, int> pitch_of;
  for (const BarRow& row : rows) {
    if (row.pitch > 0) pitch_of[{row.cell0.w, row.cell0.h}] = row.pitch;
  }
  // Works on a copy, as complete_bar changes the row it gets even when it fails.
  for (BarRow row : rows) {
    const int pitch = row.pitch > 0 ? row.pitch
                                    : (pitch_of.count({row.cell0.w, row.cell0.h}) != 0
                                           ? pitch_of[{row.cell0.w, row.cell0.h}]
                                           : 0);
    if (pitch <= 0 || !complete_bar(history, row, pitch)) continue;
    bar_classes[std::make_tuple(row.cell0.x, row.pitch, row.cell0.w, row.cell0.h)].push_back(row);
  }
  std::vector<BarRow> bars;
  for (const auto& [key, members] : bar_classes) {
    if (members.size() > bars.size()) bars = members;
  }
  bool bars_ok = bars.size() == 3;
  if (bars.size() > 3) {
    problem(CalibrationGap::bar_graphs,
            "Found " + std::to_string(bars.size()) +
                " rows that move like bar graphs where the dashboard has three.");
  } else if (!bars_ok) {
    std::string where;
    for (const BarRow& row : bars) {
      where += (where.empty() ? " (row" : ", row") + std::string(" at y ") +
               std::to_string(frame_point(0, row.cell0.y).y);
    }
    if (!where.empty()) where += ")";
    problem(
        CalibrationGap::bar_graphs,
        "Only " + std::to_string(bars.size()) + " of the three bar graphs moved" + where +
            ": a bar graph that never moved cannot be placed. Change the front rollbar, the rear "
            "rollbar and the brake bias while recording.");
  } else {
    // From top to bottom the rows are the front rollbar, the rear rollbar and the brake.
    std::sort(bars.begin(), bars.end(),
              [](const BarRow& a, const BarRow& b) { return a.cell0.y < b.cell0.y; });
    // Has to happen before find_knob, which would otherwise see the bar cells as free marks.
    for (const BarRow& row : bars) {
      for (const Sample& s : row.cells) {
        if (s.blob >= 0) history.blobs[static_cast<std::size_t>(s.blob)].claimed = true;
      }
    }
    const Rect& c = bars[0].cell0;
    const Point first = middle_point(c);
    // In frame pixels: a pitch of 8 becomes 32. With the first cell's middle at 102, the cells run
    // from 102 - 16 = 86 to 86 + 8 x 32 = 342.
    const double pitch = static_cast<double>(bars[0].pitch) * kFrameWidth / kGameWidth;
    layout.bars_x1 = static_cast<int>(std::lround(first.x - pitch / 2));
    layout.bars_x2 = static_cast<int>(std::lround(first.x - pitch / 2 + 8 * pitch));
    layout.f_rollbar_y = middle_point(bars[0].cell0).y;
    layout.r_rollbar_y = middle_point(bars[1].cell0).y;
    layout.brake_y = middle_point(bars[2].cell0).y;
    result.found.push_back(
        "Bar graphs: front, rear and brake on rows " + std::to_string(layout.f_rollbar_y) + ", " +
        std::to_string(layout.r_rollbar_y) + ", " + std::to_string(layout.brake_y) +
        ", cells from x " + std::to_string(layout.bars_x1) + " to " +
        std::to_string(layout.bars_x2));
  }

  // Knob.
  const std::vector<std::size_t> knob = find_knob(history, n);
  const bool knob_ok = knob.size() == 9;
  if (!knob_ok) {
    problem(CalibrationGap::boost_knob,
            (knob.empty() ? std::string("The boost knob never moved in these pictures")
                          : "The boost knob was seen in only " + std::to_string(knob.size()) +
                                " of its nine positions") +
                ": turn it through all nine positions while recording.");
  } else {
    // find_knob returns the marks in dial order, so index p is position p + 1.
    for (std::size_t p = 0; p < 9; ++p) layout.boostxy[p] = middle_point(history.blobs[knob[p]].r);
    result.found.push_back("Boost knob: all nine positions seen, one mark dark at a time");
  }

  // Reference pixels: a colour the cockpit view always shows, in the middle
  // of an even patch, away from anything that changes, that no other view
  // shows there.
  std::vector<std::size_t> others;
  for (std::size_t v = 0; v < views.size(); ++v) {
    if (v != cockpit_view) others.insert(others.end(), views[v].begin(), views[v].end());
  }
  bool reference_ok = false;
  if (others.empty()) {
    problem(CalibrationGap::other_view,
            "Every picture shows the same view, so nothing tells the cockpit view from the others: "
            "switch to another view (and back) while recording.");
  } else {
    // Marks every blob and two pixels around it, claimed or not, to keep reference pixels clear of
    // moving parts.
    std::vector<bool> changing(static_cast<std::size_t>(kGameWidth * kGameHeight), false);
    for (const Blob& b : history.blobs) {
      for (int y = b.r.y - 2; y < b.r.y + b.r.h + 2; ++y) {
        for (int x = b.r.x - 2; x < b.r.x + b.r.w + 2; ++x) {
          if (x >= 0 && y >= 0 && x < kGameWidth && y < kGameHeight) {
            changing[static_cast<std::size_t>(y * kGameWidth + x)] = true;
          }
        }
      }
    }
    struct Candidate {
      int size;
      int x;
      int y;
      Rgb colour;
    };
    std::vector<Candidate> candidates;
    for (int y = 1; y + 1 < kGameHeight; ++y) {
      for (int x = 1; x + 1 < kGameWidth; ++x) {
        const std::size_t i = static_cast<std::size_t>(y * kGameWidth + x);
        const auto& k = history.constant[i];
        if (!k || changing[i]) continue;
        int size = 0;
        // Grows a square of one colour around the pixel: size 0 tests 3 x 3, size 5 tests 13 x 13,
        // and 6 is the most it can reach. Size 0 at the end means that not even the nearest
        // neighbours match.
        while (
            size < 6 &&
            constant_rect(history, {x - size - 1, y - size - 1, 2 * size + 3, 2 * size + 3}, *k)) {
          ++size;
        }
        if (size == 0) continue;
        bool unique = true;
        for (std::size_t o : others) {
          const Rgb c = pictures[o].at(x, y);
          // A colour within 3 steps in all three channels counts as the same: (103, 50, 17) in
          // another view rules out (100, 50, 20) here.
          if (std::abs(c.r - k->r) <= 3 && std::abs(c.g - k->g) <= 3 && std::abs(c.b - k->b) <= 3) {
            unique = false;
            break;
          }
        }
        if (unique) candidates.push_back({size, x, y, *k});
      }
    }
    // Largest patches first; the stable sort keeps equal ones in scan order, so the same pictures
    // give the same choice.
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const Candidate& a, const Candidate& b) { return a.size > b.size; });
    for (const Candidate& c : candidates) {
      if (result.reference_pixels.size() == 3) break;
      // The chosen pixels, three at most, have different colours, so that they do not all rest on
      // one large area of the panel.
      const bool repeated =
          std::any_of(result.reference_pixels.begin(), result.reference_pixels.end(),
                      [&](const FoundReferencePixel& p) { return p.colour == c.colour; });
      if (repeated) continue;
      result.reference_pixels.push_back(
          {"cockpit_" + std::to_string(result.reference_pixels.size() + 1), frame_point(c.x, c.y),
           c.colour});
    }
    reference_ok = !result.reference_pixels.empty();
    if (!reference_ok) {
      problem(CalibrationGap::other_view,
              "No pixel of the cockpit view keeps a colour that the other views never show there.");
    } else {
      result.found.push_back(
          "Cockpit detection: " + std::to_string(result.reference_pixels.size()) +
          " reference pixels that every cockpit picture shows and none of the " +
          std::to_string(others.size()) + " others");
    }
  }

  if (!digits_ok || !bars_ok || !knob_ok || !reference_ok) {
    // The reference pixels are no use without a layout, so they are dropped and the caller gets
    // problems only.
    result.reference_pixels.clear();
    return result;
  }

  // Every picture read back through the reader itself, as the frame cycle
  // would read it.
  CockpitPixels reference;
  for (const FoundReferencePixel& p : result.reference_pixels) {
    reference[p.at] = {p.colour.r, p.colour.g, p.colour.b};
  }
  // The reader samples block middles only, so it reads each kept picture
  // as it would read the capture's frame.
  if (!samples_block_middles(layout, reference)) {
    problem(CalibrationGap::misread,
            "The found layout samples a point between the game's pixels, where the pictures "
            "cannot be read back: nothing was settled.");
    result.reference_pixels.clear();
    return result;
  }
  Image capture;
  std::vector<std::string> misread;
  for (std::size_t t = 0; t < n; ++t) {
    as_capture(pictures[cockpit[t]], capture);
    const NormalizedFrame frame(capture, kGameBox);
    const DashboardReadings r = read_dashboard(frame, layout);
    std::array<long long, 6> want{};
    for (std::size_t k = 0; k < 6; ++k) want[k] = role[k]->values[t];
    std::array<int, 3> bar_want{};
    for (std::size_t b = 0; b < 3; ++b) {
      // The dark cells from the left, less one: three dark cells expect 2, all eight expect 7 and
      // none expects -1.
      int lit = 0;
      while (lit < 8 && bars[b].cells[static_cast<std::size_t>(lit)].dark_in(history, t)) ++lit;
      bar_want[b] = lit == 8 ? 7 : lit - 1;
    }
    // find_knob made sure that exactly one mark is dark in each picture, so one position is set
    // and 0 does not remain.
    int knob_want = 0;
    for (std::size_t p = 0; p < 9; ++p) {
      if (bit(history.blobs[knob[p]].on, t)) knob_want = static_cast<int>(p) + 1;
    }
    // Rounded before comparing, because a fraction such as 12.34 times 100 may come out just below
    // 1234.
    const bool fuel_same = std::llround(r.fuel * 100) == want[3];
    if (r.rpm != want[0] || r.boost != want[1] || r.temp != want[2] || !fuel_same ||
        r.mph != want[4] || r.gear != want[5] || r.f_rollbar != bar_want[0] ||
        r.r_rollbar != bar_want[1] || r.brake != bar_want[2] || r.boost_knob != knob_want ||
        !is_in_cockpit_view(frame, reference)) {
      // Names the picture by its place in the recording, counted from 1, and not by its place
      // among the kept ones.
      misread.push_back(std::to_string(numbers_[cockpit[t]] + 1));
    }
  }
  // The reverse check: a picture of another view that passes the cockpit test counts as misread
  // too.
  for (std::size_t o : others) {
    as_capture(pictures[o], capture);
    const NormalizedFrame frame(capture, kGameBox);
    if (is_in_cockpit_view(frame, reference)) misread.push_back(std::to_string(numbers_[o] + 1));
  }
  if (!misread.empty()) {
    std::string list;
    for (std::size_t i = 0; i < misread.size() && i < 10; ++i) {
      list += (i == 0 ? "" : ", ") + misread[i];
    }
    problem(CalibrationGap::misread,
            "The found layout does not read every picture as it was seen (picture " + list +
                (misread.size() > 10 ? ", ..." : "") +
                "): the pictures may come from windows of different sizes or from different views; "
                "record again at one window size.");
    result.reference_pixels.clear();
    return result;
  }
  result.found.push_back(
      "Check: the reader reads every cockpit picture with the found layout as "
      "it was seen, and no other picture passes the cockpit-view test");
  // The only place where the layout is set, so having one means that the digits, bars, knob,
  // reference pixels and read-back have all succeeded.
  result.layout = layout;
  return result;
}

std::string dash_reader_text(const DashboardLayout& layout) {
  static constexpr std::array<std::string_view, 17> kSections = {
      "Rpm thousands",   "Rpm hundreds",   "Rpm tens",   "Rpm units",   "Boost tens", "Boost units",
      "Temp hundreds",   "Temp tens",      "Temp units", "Fuel tens",   "Fuel units", "Fuel tenths",
      "Fuel hundredths", "Speed hundreds", "Speed tens", "Speed units", "Gear"};
  std::ostringstream out;
  out << "# Where Velodial reads the game's dashboard: pixels (x,y) of the game's picture\n"
         "# stretched to 1280 x 960. Found by velodial_check --calibrate from pictures of\n"
         "# the game. Each digit section lists its seven segments: a top, b upper right,\n"
         "# c lower right, d bottom, e lower left, f upper left, g middle; only the order\n"
         "# of the digit sections counts.\n";
  auto point = [](Point p) { return std::to_string(p.x) + "," + std::to_string(p.y); };
  // The section names go by position and match the order in which calibrate adds the probes. A
  // digit past the seventeenth gets its zero-based index as its name.
  for (std::size_t d = 0; d < layout.digit_probes.size(); ++d) {
    out << "\n["
        << (d < kSections.size() ? std::string(kSections[d]) : "Digit " + std::to_string(d))
        << "]\n";
    for (const auto& [letter, at] : layout.digit_probes[d])
      out << letter << " = " << point(at) << '\n';
  }
  out << "\n# Bar graphs: eight cells between Bars_min_x and Bars_max_x on each row.\n"
         "[Rollbar]\n"
      << "Bars_min_x = " << layout.bars_x1 << '\n'
      << "Bars_max_x = " << layout.bars_x2 << '\n'
      << "Front_rollbar_y = " << layout.f_rollbar_y << '\n'
      << "Rear_rollbar_y = " << layout.r_rollbar_y << '\n'
      << "Brake_y = " << layout.brake_y << '\n'
      << "\n# The boost knob's nine positions, 1 to 9.\n"
         "[Boost knob]\n";
  for (std::size_t p = 0; p < layout.boostxy.size(); ++p) {
    out << "Boost_knob_" << p + 1 << " = " << point(layout.boostxy[p]) << '\n';
  }
  return out.str();
}

std::string cockpit_detection_entries(const std::vector<FoundReferencePixel>& pixels,
                                      const std::string& newline) {
  // Writes the "x, y, red, green, blue" form that read_cockpit_pixels takes, with the position in
  // frame pixels and one entry per line.
  std::string text;
  for (const FoundReferencePixel& p : pixels) {
    text += p.label + " = " + std::to_string(p.at.x) + ", " + std::to_string(p.at.y) + ", " +
            std::to_string(p.colour.r) + ", " + std::to_string(p.colour.g) + ", " +
            std::to_string(p.colour.b) + newline;
  }
  return text;
}

}  // namespace velodial

namespace velodial {
namespace {

// Returns a view into the caller's text and copies nothing. Line ends are cut only at the back, as
// split lines carry them there.
std::string_view trimmed(std::string_view line) {
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r' || line.back() == ' ' ||
                           line.back() == '\t')) {
    line.remove_suffix(1);
  }
  while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
  return line;
}

}  // namespace

std::string with_cockpit_detection(const std::string& text,
                                   const std::vector<FoundReferencePixel>& pixels) {
  // The views point into `text` and keep their own line ends, so the lines that are not replaced
  // are copied back byte for byte.
  std::vector<std::string_view> lines;
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t end = text.find('\n', at);
    const std::size_t next = end == std::string::npos ? text.size() : end + 1;
    lines.emplace_back(text.data() + at, next - at);
    at = next;
  }
  // The first line decides which line end the new entries get; a text without lines gets a plain
  // newline.
  const bool crlf = !lines.empty() && lines.front().size() >= 2 &&
                    lines.front().substr(lines.front().size() - 2) == "\r\n";
  const std::string newline = crlf ? "\r\n" : "\n";
  const std::string entries = cockpit_detection_entries(pixels, newline);

  std::size_t header = lines.size();
  for (std::size_t i = 0; i < lines.size(); ++i) {
    // Case and inner spaces must match exactly, and only the first such section is replaced.
    if (trimmed(lines[i]) == "[Cockpit detection]") {
      header = i;
      break;
    }
  }
  if (header == lines.size()) {
    std::string out = text;
    // Closes an unfinished last line and then leaves one blank line before the new section. An
    // empty text gets the section alone.
    if (!out.empty() && out.back() != '\n') out += newline;
    if (!out.empty()) out += newline;
    return out + "[Cockpit detection]" + newline + entries;
  }
  std::string out;
  for (std::size_t i = 0; i <= header; ++i) out += lines[i];
  // A header that is the last line may lack its line end, and the first entry would otherwise be
  // joined to it.
  if (!lines[header].empty() && lines[header].back() != '\n') out += newline;
  out += entries;
  // Old entries are dropped while blank lines and comments stay: of "old = 1, 2", an indented "3"
  // below it and "# note", only the note is kept.
  bool in_entry = false;  // an indented line continues the entry above it
  std::size_t i = header + 1;
  for (; i < lines.size(); ++i) {
    const std::string_view line = lines[i];
    const std::string_view t = trimmed(line);
    // The next section header ends the replacement, even when it is indented.
    if (!t.empty() && t.front() == '[') break;
    const bool comment = t.empty() || t.front() == '#' || t.front() == ';';
    // The indent is read from the untrimmed line. An indented "#" line right below an entry thus
    // goes with that entry, while a blank line ends it.
    const bool continued = in_entry && !t.empty() && (line.front() == ' ' || line.front() == '\t');
    if (comment && !continued) {
      in_entry = false;
      out += line;
      continue;
    }
    in_entry = true;
  }
  // From the next header on, the rest of the file is taken over unchanged.
  for (; i < lines.size(); ++i) out += lines[i];
  return out;
}

}  // namespace velodial
