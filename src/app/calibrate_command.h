#pragma once

// velodial_check --calibrate FOLDER: the dashboard's sample points and the
// cockpit view's reference pixels found from a folder of pictures of the
// game, written into the settings files of the directory it runs in.

#include <filesystem>

#include "core/dashboard_calibrator.h"

namespace velodial {

// Reads every PNG picture of `folder` in name order (a recording's order of
// time; the marked pictures "screenshot.png" and "check.png" are left out),
// calibrates from them and prints what it found. When everything was found,
// writes "dash_reader.ini" and the `Cockpit detection` section of
// "velodial.ini" in `settings_dir`, each earlier file kept beside it under a
// name it prints, and returns 0. When the pictures cannot settle something,
// says what and how to get it, writes nothing and returns 1.
int run_calibration(const std::filesystem::path& settings_dir, const std::filesystem::path& folder,
                    const CalibrationOptions& options);

}  // namespace velodial
