/*
 * Runs a calibration beside the game on two threads. The caller's thread starts the recorder,
 * resets the state and launches a worker, which wakes every two seconds, reads newly indexed
 * pictures and announces steps as they are seen. Ending clears `recording_`, stops the recorder
 * and only then sets `ending_`, which sends the worker through one last read and the final
 * calibration. The mutex covers just those two flags.
 */
#include "app/in_game_calibration.h"

#include <chrono>
#include <fstream>
#include <optional>
#include <system_error>

#include "app/calibrate_command.h"
#include "app/recording/recording_index.h"
#include "core/command_line.h"
#include "core/console.h"

namespace velodial {
namespace {

namespace fs = std::filesystem;

// How often the steps are looked for while the driver does them: often
// enough to tick them off soon after, seldom enough that the calibrator's
// runs stay a small share of one core.
constexpr std::chrono::seconds kCheckEvery{2};

}  // namespace

InGameCalibration::InGameCalibration(Recorder& recorder, fs::path settings_dir, std::string hotkey,
                                     std::string record_hotkey)
    : recorder_(recorder),
      settings_dir_(std::move(settings_dir)),
      hotkey_(std::move(hotkey)),
      record_hotkey_(std::move(record_hotkey)) {}

InGameCalibration::~InGameCalibration() { finish(); }

bool InGameCalibration::recording() const {
  std::lock_guard lock(mutex_);
  return recording_;
}

void InGameCalibration::toggle() {
  if (recording()) {
    end_recording();
  } else {
    start();
  }
}

void InGameCalibration::start() {
  {
    std::lock_guard lock(mutex_);
    if (recording_) return;
    if (worker_.joinable() && ending_) {
      say(still_calibrating_line());
      return;
    }
  }
  if (recorder_.recording()) {
    say(recording_runs_line(record_hotkey_));
    return;
  }
  // The last calibration has said everything: its thread only ends.
  if (worker_.joinable()) worker_.join();
  const std::optional<fs::path> folder = recorder_.start();
  if (!folder) {
    say_error(calibration_not_started_line());
    return;
  }
  folder_ = *folder;
  fs::path shown = folder_.lexically_relative(settings_dir_);
  if (shown.empty()) shown = folder_;
  folder_shown_ = shown.generic_string() + "/";
  // Reset without the lock, which works only because the previous worker has been joined and the
  // next one is made below.
  index_read_ = 0;
  pictures_ = CalibrationInput();
  checked_pictures_ = 0;
  seen_.clear();
  unreadable_.clear();
  say_lines(calibration_start_lines(hotkey_));
  {
    std::lock_guard lock(mutex_);
    recording_ = true;
    ending_ = false;
  }
  worker_ = std::thread([this] { work(); });
}

void InGameCalibration::end_recording() {
  {
    std::lock_guard lock(mutex_);
    if (!recording_) return;
    recording_ = false;
  }
  say(calibration_ending_line());
  // Every picture taken is in the index once the recorder has stopped.
  recorder_.stop();
  {
    // Set after the stop: if it were set earlier, the worker could do its last read before the
    // final pictures were indexed.
    std::lock_guard lock(mutex_);
    ending_ = true;
  }
  wake_.notify_one();
}

void InGameCalibration::finish() {
  end_recording();
  if (worker_.joinable()) worker_.join();
  std::lock_guard lock(mutex_);
  ending_ = false;
}

void InGameCalibration::work() {
  for (;;) {
    bool ending = false;
    {
      std::unique_lock lock(mutex_);
      // The predicate also catches an `ending_` set while the worker was busy, when the
      // notification found nobody waiting.
      wake_.wait_for(lock, kCheckEvery, [this] { return ending_; });
      ending = ending_;
    }
    // Reads even when ending, since pictures may have arrived after the previous pass.
    read_new_pictures();
    if (ending) break;
    check_steps();
  }
  calibrate();
  pictures_ = CalibrationInput();
}

void InGameCalibration::read_new_pictures() {
  if (!unreadable_.empty()) return;
  std::ifstream index(folder_ / kRecordingIndexFile, std::ios::binary);
  if (!index) return;
  index.seekg(static_cast<std::streamoff>(index_read_));
  std::string line;
  // Only whole lines: the recorder may be writing the next one.
  while (std::getline(index, line) && !index.eof()) {
    // Counts the newline too, so a 40-byte line moves the offset by 41; binary mode keeps this
    // equal to the bytes in the file. An unfinished line hits the end of the file first, leaves
    // the offset alone and is read again next time.
    index_read_ += line.size() + 1;
    if (line.empty() || line.front() == '#') continue;
    const std::optional<IndexEntry> entry = parse_index_line(line);
    if (!entry) continue;
    // Asked before the file is opened, so an unwanted picture costs no reading.
    if (!pictures_.wants_next()) {
      pictures_.skip_picture();
      continue;
    }
    const Result<Image> picture = read_calibration_picture(folder_ / entry->picture);
    if (!picture) {
      // Ends all further reading and step checks; `calibrate` then reports this line instead of
      // writing files.
      unreadable_ = unreadable_picture_line(folder_shown_ + entry->picture, picture.why());
      return;
    }
    pictures_.add_picture(picture.value());
  }
}

void InGameCalibration::check_steps() {
  if (seen_.size() == kCalibrationSteps.size() || pictures_.pictures_seen() == checked_pictures_ ||
      !unreadable_.empty()) {
    return;
  }
  // On the kept pictures alone: at most a bounded number, so each check costs
  // no more however long the drive.
  checked_pictures_ = pictures_.pictures_seen();
  const CalibrationResult result = pictures_.calibrate();
  if (!result.cockpit_view_found) return;
  for (CalibrationStep step : kCalibrationSteps) {
    if (seen_.count(step) != 0) continue;
    bool missing = false;
    // A step is done when no gap maps to it. A gap without a step gives an empty optional, which
    // equals no step, so it holds none back.
    for (CalibrationGap gap : result.gaps) missing = missing || step_for(gap) == step;
    if (missing) continue;
    // Not withdrawn during this drive, even if a later check reports the gap again.
    seen_.insert(step);
    say(step_seen_line(step));
  }
  if (seen_.size() == kCalibrationSteps.size()) say(all_steps_seen_line(hotkey_));
}

void InGameCalibration::calibrate() {
  if (!unreadable_.empty()) {
    say_error(unreadable_);
    say(calibrate_again_line(hotkey_));
    return;
  }
  say(calibrating_line(pictures_.pictures_seen(), folder_shown_));
  const int status =
      calibrate_and_write(settings_dir_, pictures_, {}, [](const CalibrationResult& result) {
        std::set<CalibrationStep> said;
        for (std::size_t i = 0; i < result.problems.size(); ++i) {
          // `gaps` runs parallel to `problems`, so it must be at least as long. The set lets a
          // step's line appear only before its first problem.
          const std::optional<CalibrationStep> step = step_for(result.gaps[i]);
          if (step && said.insert(*step).second) say(step_missed_line(*step));
          say("  " + result.problems[i]);
        }
      });
  say(status == 0 ? calibration_written_line() : calibrate_again_line(hotkey_));
}

}  // namespace velodial
