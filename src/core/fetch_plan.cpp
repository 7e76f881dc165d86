/*
 * Works out which capture pixels a tick has to fetch. The layout and the reference pixels first
 * become points of the normalized frame; make() then maps those through the crop box to single
 * capture pixels, and gather() merges these into fewer rectangles. The bands around the box are
 * kept apart from them.
 */
#include "core/fetch_plan.h"

#include <algorithm>
#include <cstdint>

namespace velodial {
namespace {

// Joins rectangles while joining two costs less than fetching them apart;
// a rectangle inside another goes. Few passes: the sample points lie in
// clusters (a digit's segments, a bar's cells).
void gather(std::vector<PixelRect>& rects) {
  // A rectangle that has grown may now be worth joining with one already passed over, so passes
  // repeat until one joins nothing. Each join removes a rectangle, so this ends.
  bool joined = true;
  while (joined) {
    joined = false;
    for (std::size_t i = 0; i < rects.size(); ++i) {
      for (std::size_t j = i + 1; j < rects.size();) {
        // Two single pixels on one row at x 0 and 1025 span 1026 pixels, just the limit of 1 + 1 +
        // 1024, and are joined; at 0 and 1026 they stay apart.
        const PixelRect both = united(rects[i], rects[j]);
        if (inside(rects[j], rects[i]) ||
            both.area() <= rects[i].area() + rects[j].area() + FetchPlan::kRectCost) {
          rects[i] = both;
          rects[j] = rects.back();
          rects.pop_back();
          joined = true;
          continue;  // the one moved into j is looked at next
        }
        ++j;
      }
    }
  }
}

}  // namespace

void frame_sample_points(const DashboardLayout& layout, const CockpitPixels& cockpit_pixels,
                         std::vector<Point>& out) {
  out.clear();
  // Range is checked in long long, before the narrowing to int.
  const auto add = [&](long long x, long long y) {
    if (x >= 0 && y >= 0 && x < kFrameWidth && y < kFrameHeight) {
      out.push_back(Point{static_cast<int>(x), static_cast<int>(y)});
    }
  };
  for (const DigitProbe& probe : layout.digit_probes) {
    for (const auto& [letter, point] : probe) add(point.x, point.y);
  }
  for (int s = 0; s < 9; ++s) {
    const long long x = bar_sample_x(layout, s);
    for (const int y : {layout.f_rollbar_y, layout.r_rollbar_y, layout.brake_y}) add(x, y);
  }
  for (const Point& point : layout.boostxy) add(point.x, point.y);
  for (const auto& [point, colour] : cockpit_pixels) add(point.x, point.y);
}

void FetchPlan::make(int width, int height, const CropBox& box, bool prove_box,
                     std::span<const Point> frame_points, std::span<const Point> edge_pixels) {
  rects_.clear();
  border_.clear();
  if (width <= 0 || height <= 0) return;
  const auto add_pixel = [&](std::int64_t x, std::int64_t y) {
    if (x < 0 || y < 0 || x >= width || y >= height) return;  // reads black
    const int cx = static_cast<int>(x);
    const int cy = static_cast<int>(y);
    rects_.push_back(PixelRect{cx, cy, cx + 1, cy + 1});
  };
  if (prove_box && !box.empty()) {
    const int left = std::clamp(box.left, 0, width);
    const int top = std::clamp(box.top, 0, height);
    const int right = std::clamp(box.right, 0, width);
    const int bottom = std::clamp(box.bottom, 0, height);
    // The bands do not overlap: a box 10,20 to 110,80 in a 120 x 100 capture gives two of 120 x 20
    // and two of 10 x 60.
    const PixelRect bands[] = {{0, 0, width, top},
                               {0, bottom, width, height},
                               {0, top, left, bottom},
                               {right, top, width, bottom}};
    for (const PixelRect& band : bands) {
      if (!band.empty()) border_.push_back(band);
    }
  }
  for (const Point& point : edge_pixels) add_pixel(point.x, point.y);
  if (!box.empty()) {
    for (const Point& point : frame_points) {
      add_pixel(box.left + source_index(point.x, box.width(), kFrameWidth),
                box.top + source_index(point.y, box.height(), kFrameHeight));
    }
  }
  // Points that fell on the same capture pixel become one here.
  gather(rects_);
}

}  // namespace velodial
