#pragma once

// The pieces every end-to-end scenario is made of: a scratch copy of the
// bundled configuration as Velodial's working directory, Velodial and the
// demo game as child processes, and the windows they show, seen from the X
// server.

#include <gtest/gtest.h>

#include <QImage>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "child_process.h"
#include "core/dashboard_reader.h"
#include "core/image.h"
#include "core/image_processing.h"
#include "program_lines.h"
#include "scratch_dir.h"
#include "screenshot_difference.h"
#include "tools/demo/demo_frame.h"
#include "tools/demo/demo_options.h"
#include "x_desktop.h"

namespace velodial::e2e {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;
using std::chrono::seconds;
using test::ChildProcess;
using test::FrameExtents;
using test::kNoWindow;
using test::OutputLine;
using test::poll_until;
using test::Rect;
using test::Window;
using test::XDesktop;

// Generous: two cores are shared with the rest of the test suite.
inline constexpr auto kStartTimeout = seconds(30);
inline constexpr auto kEventTimeout = seconds(10);

using test::kDemoReadyLine;
using test::kDetectedLine;
using test::kEndingLine;
using test::kReadyLine;
using test::kSavedLine;
using test::kUnlockedLine;
using test::lock_line;

// A temporary copy of config/, removed afterwards.
class ScratchConfig {
 public:
  ScratchConfig();

  const std::filesystem::path& dir() const { return dir_.path(); }
  // Replaces the value of `key` in `section` of "velodial.ini"; the key must
  // be there already.
  void set(const std::string& section, const std::string& key, const std::string& value);
  // Adds lines (whole sections) at the end of "velodial.ini".
  void append(const std::string& text);
  // The value of `key` in `section` of "velodial.ini", as written.
  std::string get(const std::string& section, const std::string& key) const;

 private:
  test::ScratchDir dir_{"e2e"};
};

// The values a frozen demo shows, and the command line that freezes it there.
struct FrozenDemo {
  demo::DemoState state;
  int width = demo::kDefaultWindowWidth;
  int height = demo::kDefaultWindowHeight;
  std::vector<std::string> args() const;
};

// A dashboard with nothing blinking: fuel well above the warnings, the
// temperature normal and the engine below the rev light, so that the overlay
// looks the same on every repaint. Gear 1 is the gear listener's first
// target: a running listener leaves it alone.
FrozenDemo quiet_demo();

// The demo's client area exactly as it draws it.
Image demo_client_picture(const FrozenDemo& demo);

// The overlay as Velodial would draw the demo's dashboard into a window of
// `size`: the demo's client picture read with the configuration's layout,
// fed through a game state into a CockpitOverlay built from the
// configuration's "overlay.ini", rendered offscreen on a transparent canvas.
QImage expected_overlay(const ScratchConfig& config, const FrozenDemo& demo, QSize size);

// The crop box Velodial finds in the demo's client area.
CropBox demo_box(const FrozenDemo& demo);

using test::screenshot_difference;

// How far the screen at `overlay` (root coordinates) matches `rendered`
// drawn over the demo's client picture at `client`: the share of pixels that
// both windows cover whose channels are all within `tolerance`.
struct Match {
  long mismatched = 0;           // compared pixels beyond the tolerance
  double matching = 0;           // share of compared pixels within tolerance
  double differs_from_game = 0;  // share clearly unlike the game's own picture
  long compared = 0;
};
// When `differences` is given, it becomes a picture of the overlay's size
// with the differing pixels in white.
Match compare_overlay(const Image& screen, const Rect& overlay, const QImage& rendered,
                      const Image& client_picture, const Rect& client, int tolerance,
                      QImage* differences = nullptr);

// Presses Ctrl+S and returns the readings line Velodial prints for it.
std::string readings_now(ChildProcess& velodial, XDesktop& desk);

// GL drivers that a process has mapped: the vendor library, the DRI driver,
// LLVM, or Qt's GL integration plugin. Qt's own GL dispatch stubs, which its
// GUI library links, are not a driver and load nothing further.
std::vector<std::string> gl_drivers_mapped(pid_t pid);

// The fixture: owns the scratch configuration, the desktop connection and
// the children it starts, and ends the children on the way out, also when a
// check fails. On failure it prints what the children said.
class E2eTest : public ::testing::Test {
 protected:
  void TearDown() override;

  // Environment changes for both children (a value of nullopt removes it).
  using Environment = std::map<std::string, std::optional<std::string>>;

  // Starts Velodial in the scratch configuration and waits for its ready line.
  ChildProcess& start_velodial(const Environment& env = {},
                               const std::vector<std::string>& args = {});
  // Starts the demo and waits until its window is shown, managed and active.
  ChildProcess& start_demo(const std::vector<std::string>& args, const Environment& env = {});

  // The overlay: Velodial's managed window, once it has been shown; the
  // window is remembered, so that it can be looked at while hidden.
  std::optional<Window> find_overlay();
  bool overlay_shown();
  // On failure they say what the server and the manager said of the overlay
  // and of the game's window at the deadline.
  ::testing::AssertionResult wait_overlay_shown(Clock::duration timeout = kEventTimeout);
  ::testing::AssertionResult wait_overlay_hidden(Clock::duration timeout = kEventTimeout);
  bool wait_active(Window w, Clock::duration timeout = kEventTimeout);

  // Where the overlay belongs over the demo's picture: box corner plus the
  // frame's outer corner, plus the title height for y, plus the adjustments.
  Rect expected_overlay_rect(const CropBox& box, int x_adjustment = 0, int y_adjustment = 0);
  // Moves the demo's client area and waits until the server shows it there.
  void move_demo(int x, int y);
  // Waits until the overlay sits at `r`; the last geometry seen is kept.
  bool wait_overlay_at(const Rect& r, Clock::duration timeout = kEventTimeout);
  std::optional<Rect> overlay_rect();
  std::string describe_windows();

  ScratchConfig config_;
  XDesktop desk_{test::XErrors::ignored};
  std::unique_ptr<ChildProcess> velodial_;
  std::unique_ptr<ChildProcess> demo_;
  Window demo_window_ = kNoWindow;
  std::optional<Window> overlay_;
};

}  // namespace velodial::e2e
