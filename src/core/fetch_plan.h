#pragma once

#include <span>
#include <vector>

#include "core/dashboard_reader.h"
#include "core/geometry.h"
#include "core/image_processing.h"

namespace velodial {

// The points of the normalized frame that one tick reads: every digit
// segment, bar sample and knob point of the layout and every reference pixel,
// those inside the frame. Written into `out`, which keeps its memory.
void frame_sample_points(const DashboardLayout& layout, const CockpitPixels& cockpit_pixels,
                         std::vector<Point>& out);

// The rectangles of a capture that one tick needs refreshed: the capture
// pixels that the frame's sample points are read from and, where the box
// must be shown to be still the picture's box, the box's four edge lines and
// everything outside it (what crop_box_holds reads). The pixels are gathered
// into a few rectangles: two are joined where the pixels that joining adds
// cost less than one more request would.
class FetchPlan {
 public:
  // What one more rectangle costs, in pixels fetched.
  static constexpr long long kRectCost = 1024;

  // For a capture of `width` x `height` whose picture the frame is cut from
  // at `box` (which may reach beyond the capture: that part reads black and
  // needs nothing).
  void make(int width, int height, const CropBox& box, bool prove_box,
            std::span<const Point> frame_points);
  std::span<const PixelRect> rects() const { return rects_; }

 private:
  std::vector<PixelRect> rects_;
};

}  // namespace velodial
