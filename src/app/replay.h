#pragma once

#include <filesystem>

namespace velodial {

// velodial_check --replay FOLDER: reads every picture of a recording with
// the settings files of `settings_dir`, through the same crop, cockpit-view
// test and dashboard reader as the live run. Prints a line per picture with
// the cockpit-view verdict and the readings, marks every picture that these
// settings read otherwise than the recording's index says the run did, and
// ends with a summary. Returns the exit status: 0 when every picture was
// read, 1 when the recording or one of its pictures cannot be. A settings
// problem throws StartupError, as at Velodial's start.
int replay_recording(const std::filesystem::path& settings_dir,
                     const std::filesystem::path& folder);

}  // namespace velodial
