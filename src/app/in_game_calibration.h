#pragma once

#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "app/calibration_steps.h"
#include "app/recording/recorder.h"
#include "core/dashboard_calibrator.h"

namespace velodial {

// Calibration without leaving the game: a recording of its own while the
// driver does the steps it lists, then the same calibration and the same
// file writing as `velodial_check --calibrate FOLDER`, from that recording.
// The settings reloader then takes the written files up.
//
// A thread of its own reads the recording's pictures back as the recorder
// writes them and, every few seconds while steps are missing, runs the
// calibrator over what it has to say which steps it has seen; at the end it
// calibrates and writes. The frame cycle never waits for any of it: it only
// hands captures to the recorder as for any recording.
//
// Threads: toggle() and start() are called by the hotkey's thread or the
// main thread before the run, finish() by the main thread after the run;
// one at a time.
class InGameCalibration {
 public:
  // `hotkey` and `record_hotkey` name the keys in what it says.
  InGameCalibration(Recorder& recorder, std::filesystem::path settings_dir, std::string hotkey,
                    std::string record_hotkey);
  // As finish().
  ~InGameCalibration();
  InGameCalibration(const InGameCalibration&) = delete;
  InGameCalibration& operator=(const InGameCalibration&) = delete;

  // Whether the calibration's recording runs.
  bool recording() const;

  // Starts a calibration, or ends the running one's recording and lets the
  // thread calibrate from it.
  void toggle();
  void start();
  // Ends a calibration's recording, if one runs, and waits until the
  // calibration from it is over.
  void finish();

 private:
  void end_recording();
  void work();
  // The pictures the recorder has added to the index since the last call.
  void read_new_pictures();
  // Runs the calibrator over the pictures so far and says the steps it now
  // sees done.
  void check_steps();
  void calibrate();

  Recorder& recorder_;
  const std::filesystem::path settings_dir_;
  const std::string hotkey_;
  const std::string record_hotkey_;

  mutable std::mutex mutex_;
  std::condition_variable wake_;
  bool recording_ = false;
  bool ending_ = false;
  std::thread worker_;

  // The worker's own.
  std::filesystem::path folder_;
  std::string folder_shown_;  // "recordings/2027-01-05_14-03-22/"
  std::uintmax_t index_read_ = 0;
  // Each picture reduced as soon as it is read: no capture is kept.
  CalibrationInput pictures_;
  std::size_t checked_pictures_ = 0;
  std::set<CalibrationStep> seen_;
  std::string unreadable_;
};

}  // namespace velodial
