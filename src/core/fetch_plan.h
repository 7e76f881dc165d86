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
// must be shown to be still the picture's box, one lit pixel of each of the
// box's four edge lines (`rects`) and everything outside the box (`border`,
// needed only where the window was drawn). The pixels are gathered into a
// few rectangles: two are joined where the pixels that joining adds cost
// less than one more request would.
class FetchPlan {
 public:
  // What one more rectangle costs, in pixels fetched.
  static constexpr long long kRectCost = 1024;

  // For a capture of `width` x `height` whose picture the frame is cut from
  // at `box` (which may reach beyond the capture: that part reads black and
  // needs nothing). `edge_pixels` are read too; the border only when
  // `prove_box`.
  void make(int width, int height, const CropBox& box, bool prove_box,
            std::span<const Point> frame_points, std::span<const Point> edge_pixels = {});
  std::span<const PixelRect> rects() const { return rects_; }
  // Up to four bands: above the box, below it, and beside it between them.
  std::span<const PixelRect> border() const { return border_; }

 private:
  std::vector<PixelRect> rects_;
  std::vector<PixelRect> border_;
};

}  // namespace velodial
