#pragma once

#include "core/cockpit_pixels.h"
#include "core/image_processing.h"

namespace velodial {

// The cockpit-view test of each frame, and what a driver placing the
// reference pixels needs to hear of it: why the cockpit is not recognized
// ("Cockpit not recognized: … expected …"), or that it is again ("Cockpit
// recognized"), once per change. Used by the watch thread alone.
class CockpitViewReport {
 public:
  explicit CockpitViewReport(CockpitPixels cockpit_pixels);

  // Whether `frame` shows the cockpit view; says so where that changed.
  bool in_view(const NormalizedFrame& frame);

  // The reference pixels in use.
  const CockpitPixels& pixels() const { return cockpit_pixels_; }
  // The labels the reference pixels were written under, for the messages.
  void set_labels(ReferencePixelLabels labels);
  // New reference pixels, from the next frame on; a cockpit still not
  // recognized with them is explained again.
  void replace(CockpitDetection detection);

 private:
  CockpitPixels cockpit_pixels_;
  ReferencePixelLabels labels_;
  // The cockpit was last seen not recognized (and said so); after new
  // reference pixels the reason is said again.
  bool unrecognized_ = false;
  bool describe_again_ = false;
};

}  // namespace velodial
