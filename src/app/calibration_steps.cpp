/*
 * Words the lines a driver is told around a calibration and returns them as strings; nothing is
 * printed here. The number and wording of a step live in step_text alone, and the start, seen and
 * missed lines are built on it, so a step reads the same wherever it is named. step_for leads from
 * a problem of the calibrator to the step to repeat.
 */
#include "app/calibration_steps.h"

namespace velodial {

// The numbers are part of the text, so they have to follow the order of kCalibrationSteps, in
// which the start lines list them.
std::string step_text(CalibrationStep step) {
  switch (step) {
    case CalibrationStep::shifting:
      return "1. Rev the engine and shift up through all the gears, then down again";
    case CalibrationStep::bar_graphs:
      return "2. Move the front rollbar, the rear rollbar and the brake bias two steps each";
    case CalibrationStep::boost_knob:
      return "3. Turn the boost knob through all nine positions";
    case CalibrationStep::other_view:
      return "4. Look at another view for a few seconds, then come back to the cockpit";
  }
  // Reached only by a value outside the enum; the empty text keeps the function from ending
  // without a result.
  return {};
}

std::optional<CalibrationStep> step_for(CalibrationGap gap) {
  switch (gap) {
    case CalibrationGap::changing_values:
      return CalibrationStep::shifting;
    case CalibrationGap::bar_graphs:
      return CalibrationStep::bar_graphs;
    case CalibrationGap::boost_knob:
      return CalibrationStep::boost_knob;
    case CalibrationGap::other_view:
      return CalibrationStep::other_view;
    // Driving a step again would not cure these, so they end in nullopt and a caller must check
    // before using the result. They are listed instead of left to a default, so that a compiler
    // can warn when a new gap has no case.
    case CalibrationGap::invalid:
    case CalibrationGap::pictures:
    case CalibrationGap::misread:
      break;
  }
  return std::nullopt;
}

// Gives one heading line with the hotkey in it, then one indented line per step: five lines for
// the four steps.
std::vector<std::string> calibration_start_lines(const std::string& hotkey) {
  std::vector<std::string> lines = {
      "Calibrating: drive in the cockpit view and do these steps, "
      "in any order; " +
      hotkey + " again ends the calibration"};
  for (CalibrationStep step : kCalibrationSteps) lines.push_back("  " + step_text(step));
  return lines;
}

std::string step_seen_line(CalibrationStep step) { return "Seen: " + step_text(step); }

std::string all_steps_seen_line(const std::string& hotkey) {
  return "Every step seen: press " + hotkey + " to calibrate";
}

std::string calibration_ending_line() { return "Calibration: the drive is over; calibrating"; }

std::string calibration_written_line() {
  return "Calibrated: Velodial goes on with the new dash_reader.ini and [Cockpit detection]";
}

std::string step_missed_line(CalibrationStep step) { return "Not seen: " + step_text(step); }

std::string calibrate_again_line(const std::string& hotkey) {
  return "Press " + hotkey + " to calibrate again, with the steps not seen";
}

std::string calibration_not_started_line() {
  return "Cannot calibrate without a recording; nothing was written.";
}

std::string recording_runs_line(const std::string& record_hotkey) {
  return "A recording runs: stop it with " + record_hotkey +
         " first, a calibration makes a recording of its own";
}

std::string calibration_records_line(const std::string& hotkey) {
  return "The calibration is recording: " + hotkey + " ends it";
}

std::string still_calibrating_line() {
  return "Still calibrating from the last drive: press again when it has said how it went";
}

std::string unreadable_picture_line(const std::string& picture, const std::string& why) {
  return "Could not read the picture " + picture + " of the calibration: " + why +
         ". Nothing was written.";
}

}  // namespace velodial
