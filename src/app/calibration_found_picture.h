#pragma once

// The picture a successful calibration leaves beside the settings it wrote:
// one cockpit picture of the drive with everything found marked on it, for
// the driver to see at a glance whether each point sits where it should.

#include <filesystem>
#include <vector>

#include "core/dashboard_calibrator.h"
#include "core/dashboard_reader.h"
#include "core/image.h"

namespace velodial {

inline constexpr char kCalibrationFoundPicture[] = "calibration-found.png";

// The marks' colours: the digit sample points, the bar graphs' sample points,
// the knob's points and the circles round the reference pixels.
inline constexpr Rgb kDigitMark{255, 0, 0};
inline constexpr Rgb kBarMark{0, 0, 255};
inline constexpr Rgb kKnobMark{255, 255, 0};
inline constexpr Rgb kReferenceMark{0, 255, 0};
// How far from a reference pixel its circle runs.
inline constexpr int kReferenceCircleRadius = 8;

// A copy of `frame` (a normalized frame, 1280 x 960) marked with what was
// found: a filled square on every sample point, each number's box with its
// role ("rpm", "boost", "temp", "fuel", "mph", "gear"), the knob's points
// numbered 1 to 9 and a circle round every reference pixel.
Image mark_calibration_found(const Image& frame, const DashboardLayout& layout,
                             const std::vector<FoundReferencePixel>& reference_pixels);

// Reads the pictures of `files` again, from the middle of the drive on, until
// one shows the cockpit view by the found reference pixels; saves it marked as
// "calibration-found.png" in `settings_dir` and says so, or says on the error
// stream why it could not. `result` must hold a layout.
bool save_calibration_found_picture(const std::filesystem::path& settings_dir,
                                    const std::vector<std::filesystem::path>& files,
                                    const CalibrationResult& result);

}  // namespace velodial
