// The demo's real window on a real X server (run through with-x.sh, with and
// without a window manager): Velodial's window discovery finds it by its
// title, the capture of its client area reads back the state it was started
// with, and the game's shift keys sent through Velodial's keyboard change its
// gear.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/cockpit_pixels.h"
#include "core/dashboard_reader.h"
#include "core/image_processing.h"
#include "demo_states.h"
#include "platform/platform.h"
#include "platform/window_capture.h"
#include "tools/demo/demo_frame.h"
#include "tools/demo/demo_options.h"

namespace velodial::demo {
namespace {

const std::filesystem::path CONFIG_DIR = VELODIAL_CONFIG_DIR;
const char* const DEMO_PROGRAM = VELODIAL_DEMO_PROGRAM;
constexpr auto DEADLINE = std::chrono::seconds(20);

using SteadyClock = std::chrono::steady_clock;

// A private directory for Qt's runtime files, so the demo has nothing to warn
// about on its error stream.
class TempDir {
 public:
  TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "velodial-demo-XXXXXX");
    if (mkdtemp(pattern.data()) != nullptr) path_ = pattern;
  }
  ~TempDir() {
    std::error_code ignored;
    if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// The demo program as a child process whose standard output is read line by
// line. It is ended by its process id when the test is done, also on failure.
class DemoProcess {
 public:
  explicit DemoProcess(const std::vector<std::string>& args) {
    int out[2];
    int err[2];
    if (pipe(out) != 0 || pipe(err) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      dup2(out[1], STDOUT_FILENO);
      dup2(err[1], STDERR_FILENO);
      close(out[0]);
      close(out[1]);
      close(err[0]);
      close(err[1]);
      setenv("XDG_RUNTIME_DIR", runtime_dir_.path().c_str(), 1);
      std::vector<char*> argv;
      argv.push_back(const_cast<char*>(DEMO_PROGRAM));
      for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
      argv.push_back(nullptr);
      execv(DEMO_PROGRAM, argv.data());
      _exit(127);
    }
    close(out[1]);
    close(err[1]);
    out_ = out[0];
    err_ = err[0];
    fcntl(err_, F_SETFL, O_NONBLOCK);
  }

  ~DemoProcess() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      int status = 0;
      waitpid(pid_, &status, 0);
    }
    if (out_ >= 0) close(out_);
    if (err_ >= 0) close(err_);
  }
  DemoProcess(const DemoProcess&) = delete;
  DemoProcess& operator=(const DemoProcess&) = delete;

  bool started() const { return pid_ > 0 && out_ >= 0; }

  // The exit status once the program has ended by itself, or nothing when it
  // still runs at the deadline.
  std::optional<int> wait_for_exit(SteadyClock::duration timeout = DEADLINE) {
    const auto deadline = SteadyClock::now() + timeout;
    while (pid_ > 0) {
      int status = 0;
      const pid_t done = waitpid(pid_, &status, WNOHANG);
      if (done == pid_) {
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      }
      if (done < 0 || SteadyClock::now() >= deadline) return std::nullopt;
      usleep(20000);
    }
    return std::nullopt;
  }

  // The next line of standard output, or nothing once the deadline passes or
  // the program has closed its output.
  std::optional<std::string> next_line(SteadyClock::duration timeout = DEADLINE) {
    const auto deadline = SteadyClock::now() + timeout;
    while (true) {
      if (const std::size_t nl = buffer_.find('\n'); nl != std::string::npos) {
        std::string line = buffer_.substr(0, nl);
        buffer_.erase(0, nl + 1);
        return line;
      }
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - SteadyClock::now());
      if (left.count() <= 0) return std::nullopt;
      pollfd p{out_, POLLIN, 0};
      if (poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
      char chunk[512];
      const ssize_t n = read(out_, chunk, sizeof chunk);
      if (n <= 0) return std::nullopt;
      buffer_.append(chunk, static_cast<std::size_t>(n));
    }
  }

  // Whatever the program has written on its error stream so far.
  std::string error_output() {
    std::string text;
    char chunk[512];
    ssize_t n;
    while ((n = read(err_, chunk, sizeof chunk)) > 0)
      text.append(chunk, static_cast<std::size_t>(n));
    return text;
  }

 private:
  TempDir runtime_dir_;
  pid_t pid_ = -1;
  int out_ = -1;
  int err_ = -1;
  std::string buffer_;
};

class DemoWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    platform_ = open_platform(error);
    ASSERT_TRUE(platform_.windows && platform_.keyboard) << error;
    layout_ = read_ini_to_numbers_and_rollbar(CONFIG_DIR / "dash_reader.ini");
    reference_ = read_cockpit_pixels(CONFIG_DIR / "velodial.ini");
  }

  // Starts the demo and waits until it says its window is on screen.
  std::unique_ptr<DemoProcess> start(const std::vector<std::string>& args) {
    auto demo = std::make_unique<DemoProcess>(args);
    EXPECT_TRUE(demo->started());
    EXPECT_EQ(demo->next_line(), std::optional<std::string>("demo window shown"));
    return demo;
  }

  // Finds the window the way Velodial does, waiting for the window system.
  std::optional<WindowHandle> find_window() {
    const auto deadline = SteadyClock::now() + DEADLINE;
    while (SteadyClock::now() < deadline) {
      if (auto w = find_dosbox_window(*platform_.windows)) return w;
      usleep(20000);
    }
    return std::nullopt;
  }

  // Captures until the client area shows exactly `expected` (the first paint
  // may still be on its way) or the deadline passes; returns the last capture
  // either way.
  Image capture_showing(WindowHandle window, const Image& expected) {
    Image capture;
    const auto deadline = SteadyClock::now() + DEADLINE;
    while (SteadyClock::now() < deadline) {
      if (capture_window(*platform_.windows, window, capture) && capture == expected) break;
      usleep(20000);
    }
    return capture;
  }

  // What the window must show for a frozen state: the picture composed
  // exactly as the demo composes it.
  static Image expected_client(const DemoState& state, int width, int height) {
    Image picture;
    render_picture(state, picture);
    Image client;
    compose_window(picture, width, height, client);
    return client;
  }

  static int differing_pixels(const Image& a, const Image& b) {
    if (a.width() != b.width() || a.height() != b.height()) return -1;
    int count = 0;
    for (int y = 0; y < a.height(); ++y) {
      for (int x = 0; x < a.width(); ++x) count += a.pixel(x, y) == b.pixel(x, y) ? 0 : 1;
    }
    return count;
  }

  void expect_reads(const NormalizedFrame& frame, const DemoState& s) {
    expect_reads_back(read_dashboard(frame, layout_), s);
  }

  // Waits until the window is in front, as the game must be to receive keys.
  bool wait_in_front(WindowHandle window) {
    const auto deadline = SteadyClock::now() + DEADLINE;
    while (!platform_.windows->is_foreground(window) && SteadyClock::now() < deadline) {
      usleep(20000);
    }
    return platform_.windows->is_foreground(window);
  }

  Platform platform_;
  DashboardLayout layout_;
  CockpitPixels reference_;
};

TEST_F(DemoWindowTest, FoundByTitleAndReadBackAtSeveralSizes) {
  struct Case {
    int width;
    int height;
    DemoState state;
  };
  const std::vector<Case> cases = {
      {640, 400, cockpit_state(8250, 42, 195, 1234, 187, 4, 2, 7, -1, 3)},
      {800, 600, cockpit_state(850, 7, 95, 5, 9, 0, -1, 0, 7, 9)},
      {1280, 800, cockpit_state(9999, 99, 999, 9999, 999, 6, 7, 7, 7, 1)},
      {1024, 768, cockpit_state(1000, 10, 100, 1000, 100, 1, 3, 4, 5, 5)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
    const auto demo = start(frozen_demo_arguments(c.state, c.width, c.height));
    const std::optional<WindowHandle> window = find_window();
    ASSERT_TRUE(window.has_value()) << "the demo window was not found by its title";
    EXPECT_EQ(platform_.windows->client_size(*window), (ClientSize{c.width, c.height}));
    const Image expected = expected_client(c.state, c.width, c.height);
    const Image capture = capture_showing(*window, expected);
    ASSERT_EQ(differing_pixels(capture, expected), 0) << "the window does not show the picture";
    const auto [frame, box] = crop_black_borders_with_coords(capture);
    const PixelRect r = picture_rect(c.width, c.height);
    EXPECT_EQ(box, (CropBox{r.x, r.y, r.x + r.width, r.y + r.height}));
    EXPECT_TRUE(is_in_cockpit_view(frame, reference_));
    expect_reads(frame, c.state);
    EXPECT_EQ(demo->error_output(), "");
  }
}

TEST_F(DemoWindowTest, ChaseViewIsNotTheCockpit) {
  DemoState state;
  state.view = View::chase;
  const auto demo = start(frozen_demo_arguments(state, 640, 400));
  const std::optional<WindowHandle> window = find_window();
  ASSERT_TRUE(window.has_value());
  const Image expected = expected_client(state, 640, 400);
  const Image capture = capture_showing(*window, expected);
  ASSERT_EQ(differing_pixels(capture, expected), 0) << "the window does not show the picture";
  const auto [frame, box] = crop_black_borders_with_coords(capture);
  EXPECT_EQ(box, (CropBox{0, 0, 640, 400}));
  EXPECT_FALSE(is_in_cockpit_view(frame, reference_));
}

// The keys Velodial's shifter sends (the defaults in the bundled velodial.ini)
// reach the window as the game's shift keys: the demo reports each one and
// its new gear, and the dashboard shows it.
TEST_F(DemoWindowTest, ShiftKeysChangeTheGearOnTheDashboard) {
  const DemoState state = cockpit_state(6000, 30, 190, 2000, 120, 3, 3, 3, 3, 5);
  const auto demo = start(frozen_demo_arguments(state, 640, 400));
  const std::optional<WindowHandle> window = find_window();
  ASSERT_TRUE(window.has_value());
  ASSERT_TRUE(wait_in_front(*window));

  const SettingsFile settings = SettingsFile::load(CONFIG_DIR / "velodial.ini", "velodial.ini");
  const std::optional<KeyCombo> up =
      parse_key_name(settings.get("Gear shifting", "icr2_shiftup_key"));
  const std::optional<KeyCombo> down =
      parse_key_name(settings.get("Gear shifting", "icr2_shiftdown_key"));
  ASSERT_TRUE(up && down);

  struct Step {
    const KeyCombo& key;
    std::string announced;
    int gear;
  };
  const std::vector<Step> steps = {
      {*up, "shift up", 4},
      {*up, "shift up", 5},
      {*down, "shift down", 4},
      {*down, "shift down", 3},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.announced + " to gear " + std::to_string(step.gear));
    platform_.keyboard->send(step.key);
    EXPECT_EQ(demo->next_line(), std::optional<std::string>(step.announced));
    EXPECT_EQ(demo->next_line(), std::optional<std::string>("gear " + std::to_string(step.gear)));
    DemoState shown = state;
    shown.gear = step.gear;
    const Image capture = capture_showing(*window, expected_client(shown, 640, 400));
    const auto [frame, box] = crop_black_borders_with_coords(capture);
    EXPECT_TRUE(is_in_cockpit_view(frame, reference_));
    expect_reads(frame, shown);
  }
}

// The view key and the setting keys, typed into the window.
TEST_F(DemoWindowTest, ViewAndSettingKeysChangeThePicture) {
  const DemoState state = cockpit_state(4000, 20, 180, 3000, 90, 2, 3, 3, 3, 5);
  const auto demo = start(frozen_demo_arguments(state, 640, 400));
  const std::optional<WindowHandle> window = find_window();
  ASSERT_TRUE(window.has_value());
  ASSERT_TRUE(wait_in_front(*window));

  platform_.keyboard->send(KeyCombo{Key::v});
  EXPECT_EQ(demo->next_line(), std::optional<std::string>("view chase"));
  DemoState chase = state;
  chase.view = View::chase;
  {
    const Image capture = capture_showing(*window, expected_client(chase, 640, 400));
    EXPECT_EQ(differing_pixels(capture, expected_client(chase, 640, 400)), 0);
    const auto [frame, box] = crop_black_borders_with_coords(capture);
    EXPECT_FALSE(is_in_cockpit_view(frame, reference_));
  }

  const std::vector<std::pair<Key, std::string>> keys = {{Key::v, "view cockpit"},
                                                         {Key::digit2, "front rollbar 4"},
                                                         {Key::digit3, "rear rollbar 2"},
                                                         {Key::digit6, "brake bias 4"},
                                                         {Key::digit8, "boost knob 6"}};
  for (const auto& [key, line] : keys) {
    platform_.keyboard->send(KeyCombo{key});
    EXPECT_EQ(demo->next_line(), std::optional<std::string>(line));
  }
  DemoState changed = state;
  changed.front_rollbar = 4;
  changed.rear_rollbar = 2;
  changed.brake = 4;
  changed.knob = 6;
  const Image expected = expected_client(changed, 640, 400);
  const Image capture = capture_showing(*window, expected);
  EXPECT_EQ(differing_pixels(capture, expected), 0);
  const auto [frame, box] = crop_black_borders_with_coords(capture);
  EXPECT_TRUE(is_in_cockpit_view(frame, reference_));
  expect_reads(frame, changed);
}

// The game window closing is how a run of Velodial ends; Escape closes the
// stand-in and the program ends normally.
TEST_F(DemoWindowTest, EscapeClosesTheWindowAndEndsTheProgram) {
  const auto demo = start(frozen_demo_arguments(DemoState{}, 640, 400));
  const std::optional<WindowHandle> window = find_window();
  ASSERT_TRUE(window.has_value());
  wait_in_front(*window);
  platform_.keyboard->send(KeyCombo{Key::esc});
  EXPECT_EQ(demo->wait_for_exit(), std::optional<int>(0));
  EXPECT_FALSE(platform_.windows->exists(*window));
  EXPECT_EQ(demo->error_output(), "");
}

}  // namespace
}  // namespace velodial::demo
