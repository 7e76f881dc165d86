#pragma once

// What Velodial says while it calibrates without leaving the game: the
// steps of the drive and every line about them, worded here alone.

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "core/dashboard_calibrator.h"

namespace velodial {

// The parts of the drive the calibration needs, in the order they are told.
enum class CalibrationStep { shifting, bar_graphs, boost_knob, other_view };
inline constexpr std::array<CalibrationStep, 4> kCalibrationSteps = {
    CalibrationStep::shifting, CalibrationStep::bar_graphs, CalibrationStep::boost_knob,
    CalibrationStep::other_view};

// "3. Turn the boost knob through all nine positions".
std::string step_text(CalibrationStep step);

// The step that would have shown what a problem of the calibrator lacks;
// nothing for a problem no step of the drive mends.
std::optional<CalibrationStep> step_for(CalibrationGap gap);

// The lines a calibration starts with: what to do, and `hotkey` to end it.
std::vector<std::string> calibration_start_lines(const std::string& hotkey);
// A step seen done while recording.
std::string step_seen_line(CalibrationStep step);
// Every step seen.
std::string all_steps_seen_line(const std::string& hotkey);
// The calibration's recording ended; the calibration itself begins.
std::string calibration_ending_line();
// Files written and taken up.
std::string calibration_written_line();
// A step the recording did not show, then what the calibrator missed.
std::string step_missed_line(CalibrationStep step);
// What to do after a calibration that wrote nothing.
std::string calibrate_again_line(const std::string& hotkey);
// The recording a calibration needs could not be started.
std::string calibration_not_started_line();
// Refused: a recording of the driver's own runs.
std::string recording_runs_line(const std::string& record_hotkey);
// Refused: the record hotkey pressed while a calibration records.
std::string calibration_records_line(const std::string& hotkey);
// Refused: the last calibration is still being worked out.
std::string still_calibrating_line();
// A picture of the calibration's recording that could not be read back.
std::string unreadable_picture_line(const std::string& picture, const std::string& why);

}  // namespace velodial
