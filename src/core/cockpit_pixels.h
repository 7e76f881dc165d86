#pragma once

#include <filesystem>
#include <string>

#include "core/image_processing.h"
#include "core/settings.h"
#include "core/settings_files.h"

namespace velodial {

// Reads the `Cockpit detection` section of the main settings file into the
// reference pixel map. The file is read again with keys in their written
// case (the keys are only labels). Each entry is "x, y, red, green, blue";
// a later entry for the same x, y replaces an earlier one. No section gives
// an empty map. Throws SettingsError for an entry with fewer than two
// integers or a position outside the normalized frame.
CockpitPixels read_cockpit_pixels(const std::filesystem::path& path,
                                  const std::string& display_name = kMainSettingsFile);
// The same for a file already read, which must have been read with keys kept
// in their written case.
CockpitPixels read_cockpit_pixels(const SettingsFile& file);

// The same map with the label each reference pixel was written under (the
// label of the entry that won, where two share a position).
struct CockpitDetection {
  CockpitPixels pixels;
  ReferencePixelLabels labels;
  friend bool operator==(const CockpitDetection&, const CockpitDetection&) = default;
};
CockpitDetection read_cockpit_detection(const std::filesystem::path& path,
                                        const std::string& display_name = kMainSettingsFile);
CockpitDetection read_cockpit_detection(const SettingsFile& file);

}  // namespace velodial
