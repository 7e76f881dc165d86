/*
 * Tests each frame for the cockpit view and speaks only when the answer changes, with two flags
 * carrying the memory from frame to frame.
 */
#include "app/cockpit_view_report.h"

#include "core/calibration.h"
#include "core/console.h"

namespace velodial {

CockpitViewReport::CockpitViewReport(CockpitPixels cockpit_pixels)
    : cockpit_pixels_(std::move(cockpit_pixels)) {}

void CockpitViewReport::set_labels(ReferencePixelLabels labels) { labels_ = std::move(labels); }

void CockpitViewReport::replace(CockpitDetection detection) {
  cockpit_pixels_ = std::move(detection.pixels);
  labels_ = std::move(detection.labels);
  describe_again_ = true;
}

bool CockpitViewReport::in_view(const NormalizedFrame& frame) {
  const bool in_view = is_in_cockpit_view(frame, cockpit_pixels_);
  // Frames seen, seen, lost, lost, seen speak at the third and fifth; a cockpit recognized from
  // the start says nothing.
  const bool changed = in_view ? unrecognized_ : !unrecognized_ || describe_again_;
  unrecognized_ = !in_view;
  describe_again_ = false;
  if (changed) say(describe_cockpit_view(frame, cockpit_pixels_, labels_));
  return in_view;
}

}  // namespace velodial
