// What the self-calibration and a recording cost a driver, on the demo's
// pictures:
//  - the calibration of a 20-s recording (200 pictures at 640 x 400, ten a
//    second): the calibrator alone on pictures in memory, and
//    velodial_check --calibrate's whole run from the PNG files;
//  - a recording's size per minute at 640 x 400 and 1280 x 800: the real
//    recorder fed a session's pictures at ten a second, every one changed,
//    as while driving (a paused game costs one picture);
//  - the recordings are left in OUT (recordings/640x400, recordings/1280x800
//    beside the bundled settings files) for scripts/bench-calibration.sh to
//    replay.
//
//   velodial_calibration_bench OUT

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "app/calibrate_command.h"
#include "app/png_file.h"
#include "app/recording/recorder.h"
#include "core/console.h"
#include "core/dashboard_calibrator.h"
#include "core/dashboard_reader.h"
#include "core/image_processing.h"
#include "tools/demo/demo_frame.h"
#include "tools/demo/demo_session.h"

namespace {

namespace fs = std::filesystem;
using namespace velodial;
using Seconds = std::chrono::duration<double>;

constexpr double kPicturesPerSecond = 10;

double since(std::chrono::steady_clock::time_point start) {
  return Seconds(std::chrono::steady_clock::now() - start).count();
}

std::string format(const char* pattern, double a, double b = 0, double c = 0) {
  char line[256];
  std::snprintf(line, sizeof line, pattern, a, b, c);
  return line;
}

// A session of two driving pictures after each scripted one, its last 200:
// 20 s at ten pictures a second, every step but the first revving in it.
std::vector<demo::SessionStep> twenty_seconds() {
  std::vector<demo::SessionStep> steps = demo::session_steps(7, {2, true});
  steps.erase(steps.begin(), steps.end() - 200);
  return steps;
}

std::vector<Image> pictures(const std::vector<demo::SessionStep>& steps, int width, int height) {
  std::vector<Image> captures(steps.size());
  for (std::size_t i = 0; i < steps.size(); ++i) {
    demo::session_picture(steps[i].state, demo::default_demo_layout(), width, height, captures[i]);
  }
  return captures;
}

bool calibration(const fs::path& out) {
  const std::vector<Image> captures = pictures(twenty_seconds(), 640, 400);
  auto start = std::chrono::steady_clock::now();
  const CalibrationResult result = calibrate_dashboard(captures);
  const double in_memory = since(start);
  if (!result.layout) {
    for (const std::string& line : result.problems) say_error(line);
    return false;
  }

  const fs::path dir = out / "calibrate";
  fs::create_directories(dir / "pictures");
  fs::copy_file(fs::path(VELODIAL_CONFIG_DIR) / "velodial.ini", dir / "velodial.ini",
                fs::copy_options::overwrite_existing);
  for (std::size_t i = 0; i < captures.size(); ++i) {
    if (!save_png(captures[i], dir / "pictures" / demo::session_picture_name(i))) return false;
  }
  start = std::chrono::steady_clock::now();
  const int status = run_calibration(dir, dir / "pictures", {});
  const double whole = since(start);
  say("");
  say(
      format("calibration of 200 pictures at 640 x 400 (20 s at ten a second): %.2f s in "
             "memory, %.2f s for velodial_check --calibrate from the PNG files",
             in_memory, whole));
  return status == 0;
}

// The recorder fed one picture a tenth of a second on a clock of its own;
// says how large its pictures are.
bool recording(const fs::path& out, int width, int height) {
  const std::vector<demo::SessionStep> steps = demo::session_steps(11, {1, true});
  const std::vector<Image> captures = pictures(steps, width, height);
  const DashboardLayout layout = demo::demo_layout();
  const CockpitPixels reference = demo::demo_cockpit_pixels();
  double now = 0;
  const fs::path dir = out / (std::to_string(width) + "x" + std::to_string(height));
  fs::create_directories(dir);
  for (const char* file : {"velodial.ini", "dash_reader.ini", "overlay.ini"}) {
    fs::copy_file(fs::path(VELODIAL_CONFIG_DIR) / file, dir / file,
                  fs::copy_options::overwrite_existing);
  }
  {
    Recorder recorder(dir, [&now] { return now; });
    recorder.start();
    for (const Image& capture : captures) {
      const auto [frame, box] = crop_black_borders_with_coords(capture);
      TickVerdict verdict{box, false, std::nullopt};
      if (is_in_cockpit_view(frame, reference)) verdict.readings = read_dashboard(frame, layout);
      recorder.add(capture, verdict);
      // The writer keeps up at ten pictures a second; here it is given the
      // time it needs, so that no picture is dropped.
      std::this_thread::sleep_for(std::chrono::milliseconds(60));
      now += 1 / kPicturesPerSecond;
    }
    recorder.stop();
  }
  std::uintmax_t bytes = 0;
  long count = 0;
  fs::path folder;
  for (const auto& entry : fs::recursive_directory_iterator(dir / kRecordingsFolder)) {
    if (entry.path().extension() == ".png") {
      bytes += entry.file_size();
      ++count;
      folder = entry.path().parent_path();
    }
  }
  if (count == 0) return false;
  std::error_code ec;
  fs::rename(folder, dir / kRecordingsFolder / "session", ec);
  const double seconds = static_cast<double>(count) / kPicturesPerSecond;
  say(format("recording at %.0f x %.0f: %.0f pictures", width, height, static_cast<double>(count)) +
      format(", %.1f kB a picture, %.1f MB a minute at ten pictures a second",
             static_cast<double>(bytes) / count / 1e3,
             static_cast<double>(bytes) / 1e6 / seconds * 60));
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    say_error("usage: velodial_calibration_bench OUT");
    return 2;
  }
  const fs::path out = argv[1];
  fs::create_directories(out);
  if (!calibration(out)) {
    say_error("the calibration failed");
    return 1;
  }
  for (const auto& [width, height] : {std::pair{640, 400}, std::pair{1280, 800}}) {
    if (!recording(out, width, height)) {
      say_error("the recording failed");
      return 1;
    }
  }
  return 0;
}
