/*
 * Runs velodial.exe as a child process for a test and checks its overlay and its saved
 * screenshots. SetUp clears leftovers, start_velodial launches the program, the wait functions
 * poll its overlay window, and TearDown prints its output on failure before ending it and deleting
 * the files. The overlay checks need start_velodial first, because they find the window by the
 * child's process number.
 */
#include "win32_program_test.h"

#include <iostream>

#include "core/dashboard_reader.h"
#include "poll.h"
#include "screenshot_difference.h"

namespace velodial::test {

namespace fs = std::filesystem;
using std::chrono::milliseconds;
using std::chrono::seconds;

void WindowsProgramTest::SetUp() {
  dir_ = env_path("VELODIAL_E2E_DIR");
  ASSERT_TRUE(fs::exists(dir_ / "velodial.exe"))
      << "VELODIAL_E2E_DIR must name a folder holding velodial.exe";
  // The process number keeps test programs that run at the same time apart; numbers are reused, so
  // an old folder of that name is removed first.
  work_ = fs::temp_directory_path() / ("velodial-e2e-" + std::to_string(GetCurrentProcessId()));
  fs::remove_all(work_);
  fs::create_directories(work_);
  fs::remove(dir_ / "screenshot.png");
}

void WindowsProgramTest::TearDown() {
  if (HasFailure() && velodial_) {
    std::cerr << "--- velodial said:\n";
    for (const std::string& line : velodial_->out_lines()) std::cerr << line << "\n";
    std::cerr << velodial_->err_text();
  }
  // The child goes before its files: Windows commonly refuses to delete a file that a process
  // still has open. The error codes keep a failed removal from throwing.
  velodial_.reset();
  std::error_code ignored;
  fs::remove_all(work_, ignored);
  fs::remove(dir_ / "screenshot.png", ignored);
}

ChildProcess& WindowsProgramTest::start_velodial() {
  velodial_ = std::make_unique<ChildProcess>(dir_ / "velodial.exe", std::vector<std::wstring>{},
                                             dir_, work_ / "velodial");
  // EXPECT rather than ASSERT, which needs a function returning void; the caller gets the child
  // even when it did not get ready.
  EXPECT_TRUE(velodial_->wait_for_line(kReadyLine, kStartTimeout))
      << "velodial.exe did not get ready";
  return *velodial_;
}

HWND WindowsProgramTest::overlay() {
  // Searches again while nothing was found; once found, the handle is kept for the rest of the
  // test.
  if (overlay_ == nullptr && velodial_ != nullptr)
    overlay_ = find_window_of(velodial_->pid(), WS_EX_TOPMOST);
  return overlay_;
}

bool WindowsProgramTest::overlay_shown() {
  const HWND w = overlay();
  return w != nullptr && IsWindowVisible(w);
}

::testing::AssertionResult WindowsProgramTest::wait_overlay_shown(HWND game) {
  if (poll_until([&] { return overlay_shown(); }, kEventTimeout)) {
    return ::testing::AssertionSuccess();
  }
  return ::testing::AssertionFailure()
         << "no overlay shown; " << describe_front(game) << "velodial.exe said:\n"
         << (velodial_ ? velodial_->transcript() : "");
}

::testing::AssertionResult WindowsProgramTest::wait_overlay_at(const RECT& expected) {
  RECT at{};
  const bool placed = poll_until(
      [&] {
        GetWindowRect(overlay(), &at);
        return EqualRect(&at, &expected) != 0;
      },
      kEventTimeout);
  if (placed) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure()
         << "overlay at " << describe(at) << ", expected " << describe(expected);
}

std::string WindowsProgramTest::screenshot_shows(const Image* client_picture,
                                                 const std::string& readings) {
  const DashboardLayout layout = read_ini_to_numbers_and_rollbar(dir_ / "dash_reader.ini");
  std::string difference = "no screenshot saved";
  poll_until(
      [&] {
        // Counted before the keys are pressed, so that a line from an earlier round is not taken
        // for the answer to this one.
        const std::size_t said = velodial_->out_lines().size();
        chord(VK_CONTROL, 'S');
        if (!velodial_->wait_for_line(kSavedLine, kEventTimeout, said)) return false;
        if (!readings.empty() && !velodial_->wait_for_line(readings, seconds(1), said)) {
          difference = "no line \"" + readings + "\"";
          return false;
        }
        difference = client_picture != nullptr
                         ? screenshot_difference(dir_ / "screenshot.png", *client_picture, layout)
                         : "";
        // Any difference leads to another Ctrl+S after the pause. A round without a saved line
        // leaves the previous round's reason in place.
        return difference.empty();
      },
      kEventTimeout, milliseconds(200));
  return difference;
}

}  // namespace velodial::test
