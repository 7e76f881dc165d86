#include "platform/frame_fetch.h"

#include "core/image_processing.h"
#include "platform/window_capture.h"

namespace velodial {

void FrameFetch::set_samples(const DashboardLayout& layout, const CockpitPixels& cockpit_pixels) {
  frame_sample_points(layout, cockpit_pixels, points_);
  planned_ = false;
}

bool FrameFetch::parts_will_do(WindowHandle window, const Image& into,
                               const std::optional<CropBox>& pinned, double now) const {
  if (!planned_ || !(window == window_) || into.width() != width_ || into.height() != height_ ||
      into.format() != format_) {
    return false;
  }
  if (pinned.has_value() != pinned_ || (pinned && !(*pinned == box_))) return false;
  return last_whole_ && now >= *last_whole_ && now - *last_whole_ < kWholeEvery;
}

FrameFetch::Fetched FrameFetch::fetch(WindowSystem& windows, WindowHandle window, Image& into,
                                      const std::optional<CropBox>& pinned, double now,
                                      bool whole_wanted) {
  using Got = CaptureExchange::Got;
  if (!whole_wanted && parts_will_do(window, into, pinned, now) &&
      windows.capture_client_parts(window, plan_.rects(), into) &&
      (pinned || crop_box_holds(into, box_))) {
    return {Got::parts, box_};
  }
  if (!capture_window(windows, window, into)) {
    planned_ = false;
    return {};
  }
  last_whole_ = now;
  const CropBox box = pinned ? *pinned : find_crop_box(into);
  plan(window, into, box, pinned.has_value());
  return {Got::whole, box};
}

void FrameFetch::plan(WindowHandle window, const Image& into, const CropBox& box, bool pinned) {
  const bool same = planned_ && window == window_ && into.width() == width_ &&
                    into.height() == height_ && into.format() == format_ && box == box_ &&
                    pinned == pinned_;
  if (same) return;
  window_ = window;
  width_ = into.width();
  height_ = into.height();
  format_ = into.format();
  box_ = box;
  pinned_ = pinned;
  // An entirely black capture has no edge to show its box by: whole
  // captures until the picture returns.
  planned_ = pinned || crop_box_holds(into, box);
  if (planned_) plan_.make(width_, height_, box, !pinned, points_);
}

}  // namespace velodial
