#pragma once

// The pictures and lines a driver places the sample points with: the same
// from Velodial's screenshot hotkey and from velodial_check.

#include <filesystem>
#include <string>

#include "core/dashboard_reader.h"
#include "core/image.h"
#include "core/image_processing.h"

namespace velodial {

// The dashboard's readings of `frame` in one line, then a line for each
// digit place whose lit segments form no numeral.
void say_readings(const NormalizedFrame& frame, const DashboardLayout& layout);

// Saves `picture` as the PNG file `name` in `dir` and says `saved`, or says
// on the error stream why it could not ("Could not save NAME: why"), the
// earlier file then untouched. Returns whether it was saved.
bool save_picture(const Image& picture, const std::filesystem::path& dir, const std::string& name,
                  const std::string& saved);

// The screenshot hotkey: the latest capture cut with the automatic crop (even
// while the position is locked: the picture is for checking the sample points
// against the game's own picture), saved as "screenshot-unmarked.png" and,
// with every digit sample point painted red, as "screenshot.png" in `dir`;
// then the readings of that frame.
void save_calibration_screenshots(const Image& capture, const DashboardLayout& layout,
                                  const std::filesystem::path& dir);

}  // namespace velodial
