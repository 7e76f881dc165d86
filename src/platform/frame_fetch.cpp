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
  // Asked on every tick, since asking begins the tick the next question is
  // about.
  const bool undrawn = windows.undrawn_since_last_tick(window);
  if (!whole_wanted && parts_will_do(window, into, pinned, now)) {
    // Nothing drawn since the last tick read it: its capture, box and all,
    // is the picture of now, and the window is not asked for anything.
    if (undrawn) return {Got::same, box_};
    if (fetch_parts(windows, window, into)) return {Got::parts, box_};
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

namespace {

// The box's edge lines: top, bottom, left, right.
PixelRect edge_line(const CropBox& box, std::size_t edge) {
  switch (edge) {
    case 0:
      return {box.left, box.top, box.right, box.top + 1};
    case 1:
      return {box.left, box.bottom - 1, box.right, box.bottom};
    case 2:
      return {box.left, box.top, box.left + 1, box.bottom};
    default:
      return {box.right - 1, box.top, box.right, box.bottom};
  }
}

}  // namespace

FrameFetch::FrameFetch() = default;

// What crop_box_holds tells of a whole capture, from the parts alone: the
// border was black at the last capture and is fetched and looked at only
// where the window was drawn since; each edge line keeps the lit pixel it
// had, or another one is looked for along the line.
bool FrameFetch::fetch_parts(WindowSystem& windows, WindowHandle window, Image& into) {
  if (pinned_) return windows.capture_client_parts(window, plan_.rects(), into);
  bool border_lit = false;
  if (!windows.capture_client_drawn_parts(window, plan_.rects(), plan_.border(), border_lit,
                                          into) ||
      border_lit) {
    return false;
  }
  bool moved = false;
  for (std::size_t edge = 0; edge < edges_.size(); ++edge) {
    const Point at = edges_[edge];
    if (first_lit(into, PixelRect{at.x, at.y, at.x + 1, at.y + 1})) continue;
    const PixelRect line = edge_line(box_, edge);
    if (!windows.capture_client_parts(window, std::span(&line, 1), into)) return false;
    const std::optional<Point> lit = first_lit(into, line);
    if (!lit) return false;  // the box moved
    edges_[edge] = *lit;
    moved = true;
  }
  if (moved) plan_.make(width_, height_, box_, true, points_, edges_);
  return true;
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
  if (!planned_) return;
  if (pinned) {
    plan_.make(width_, height_, box, false, points_);
    return;
  }
  for (std::size_t edge = 0; edge < edges_.size(); ++edge) {
    // Each edge line has one: the box holds.
    edges_[edge] = first_lit(into, edge_line(box, edge)).value_or(Point{box.left, box.top});
  }
  plan_.make(width_, height_, box, true, points_, edges_);
}

}  // namespace velodial
