#pragma once

// The fixture of the end-to-end tests of the complete Windows program:
// velodial.exe from the folder named by VELODIAL_E2E_DIR (the unpacked
// release: velodial.exe, its DLLs and the default configuration), started
// as a child of the test's own, its overlay found among its windows, and
// everything it leaves in that folder removed afterwards.

#include <gtest/gtest.h>
#include <windows.h>

#include <filesystem>
#include <memory>
#include <string>

#include "core/image.h"
#include "program_lines.h"
#include "win32_child_process.h"
#include "win32_desktop.h"

namespace velodial::test {

class WindowsProgramTest : public ::testing::Test {
 protected:
  void SetUp() override;
  // On failure, what velodial.exe said; then it ends, by its handle.
  void TearDown() override;

  // Starts velodial.exe in its folder and waits for its ready line.
  ChildProcess& start_velodial();

  // Velodial's overlay: its stays-on-top window.
  HWND overlay();
  bool overlay_shown();
  // On failure they say what decides whether the overlay shows over `game`,
  // and what Velodial said.
  ::testing::AssertionResult wait_overlay_shown(HWND game);
  ::testing::AssertionResult wait_overlay_at(const RECT& expected);

  // Presses Ctrl+S until Velodial saves the normalized frame of
  // `client_picture` (when given) and says `readings` (when not empty)
  // after it: a tick or two may still show what was there before. Empty
  // then; what was wrong the last time otherwise.
  std::string screenshot_shows(const Image* client_picture, const std::string& readings = {});

  std::filesystem::path dir_;   // velodial.exe's folder
  std::filesystem::path work_;  // the test's own, for the children's output
  std::unique_ptr<ChildProcess> velodial_;
  HWND overlay_ = nullptr;
};

}  // namespace velodial::test
