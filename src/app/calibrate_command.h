#pragma once

// velodial_check --calibrate FOLDER: the dashboard's sample points and the
// cockpit view's reference pixels found from a folder of pictures of the
// game, written into the settings files of the directory it runs in.

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "core/dashboard_calibrator.h"
#include "core/image.h"
#include "core/result.h"

namespace velodial {

// Reads every PNG picture of `folder` in name order (a recording's order of
// time; the marked pictures "screenshot.png" and "check.png" are left out),
// calibrates from them and prints what it found. When everything was found,
// writes "dash_reader.ini" and the `Cockpit detection` section of
// "velodial.ini" in `settings_dir`, each earlier file kept beside it under a
// name it prints, then "calibration-found.png", a cockpit picture of the folder
// with what was found marked on it, and returns 0. When the pictures cannot
// settle something, says what and how to get it, writes nothing and returns 1.
int run_calibration(const std::filesystem::path& settings_dir, const std::filesystem::path& folder,
                    const CalibrationOptions& options);

// A picture of a recording or a screenshot as a capture, or why it cannot be
// read.
Result<Image> read_calibration_picture(const std::filesystem::path& file);

// "Calibrating from N pictures in SOURCE": said before the pictures are read.
std::string calibrating_line(std::size_t pictures, const std::string& source);

// What both calibrations share once the pictures are read: calibrates from `pictures` and
// prints what it found. When everything was found, writes "dash_reader.ini" and the
// `Cockpit detection` section of "velodial.ini" in `settings_dir`, each
// earlier file kept beside it under a name it prints, and returns 0. When
// the pictures cannot settle something, `explain` says what (it is given
// the result), then "Nothing was written." is said and 1 returned. Once both
// files are written, `written` (when given) is given the result.
int calibrate_and_write(const std::filesystem::path& settings_dir, const CalibrationInput& pictures,
                        const CalibrationOptions& options,
                        const std::function<void(const CalibrationResult&)>& explain,
                        const std::function<void(const CalibrationResult&)>& written = {});

}  // namespace velodial
