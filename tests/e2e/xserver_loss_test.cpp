// The X server going away under a running Velodial: every time it must end
// with the one line "Lost the connection to the X server" on the error
// stream and status 1, never with a crash and never with a line of the
// toolkit's, whichever of its threads (the watch tick, the gear listener, the
// hotkey watcher, Qt's own) notices first. Each round has an X server of its
// own, started here, because the test kills it.
//
// Two ways of choosing the moment: rounds spaced by chance over the tick, and
// rounds that go through a proxy display which ends the server exactly when
// Velodial sends a chosen request (its overlay mapped, Qt's backing store
// asking for shared memory, a capture, a keyboard poll).

#include <gtest/gtest.h>
#include <signal.h>

#include <functional>
#include <iostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "scenario.h"
#include "x_proxy.h"

namespace velodial::e2e {
namespace {

using test::XProxy;
using test::XRequest;

constexpr char kLostLine[] = "Lost the connection to the X server";

// As long as the test desktops give their own X servers: a new server walks
// the display numbers, takes a lock file and compiles its keymap, and a
// machine busy with other servers being killed and started makes that slow.
constexpr auto kServerStartTimeout = seconds(60);
// How long an ending Velodial may take to be gone. On a machine loaded far
// beyond its cores, its last thread was seen to stay in the kernel for more
// than ten seconds after the main thread had ended the process.
constexpr auto kEndTimeout = seconds(60);

std::vector<std::string> error_lines(const ChildProcess& child) {
  std::vector<std::string> lines;
  for (const OutputLine& line : child.lines()) {
    if (line.error_stream) lines.push_back(line.text);
  }
  return lines;
}

const char* signal_name(int sig) { return sig == SIGKILL ? "SIGKILL" : "SIGTERM"; }

// One round: an X server of its own, Velodial on it (directly or through a
// proxy display), the demo game when asked for.
class LossRound {
 public:
  LossRound() {
    config_.set("Gear shifting", "hshifter", "on");
    config_.set("General", "loop_ms", "20");
  }

  // Starts the X server; the server writes its display number on standard
  // output.
  ::testing::AssertionResult start_server() {
    xvfb_ = std::make_unique<ChildProcess>(
        "Xvfb", "/usr/bin/Xvfb",
        std::vector<std::string>{"-displayfd", "1", "-noreset", "-nolisten", "tcp", "-screen", "0",
                                 "1024x768x24", "+extension", "Composite", "+extension", "XTEST",
                                 "+extension", "XInputExtension"},
        config_.dir());
    if (!xvfb_->wait_for_out_count(1, kServerStartTimeout)) {
      return ::testing::AssertionFailure() << xvfb_->transcript();
    }
    display_ = ":" + xvfb_->out_lines().front();
    return ::testing::AssertionSuccess();
  }
  const std::string& display() const { return display_; }
  void end_server(int sig) const { xvfb_->signal(sig); }

  // Starts Velodial on `display` (the server's own when empty) and waits for
  // its ready line.
  ::testing::AssertionResult start_velodial(const std::string& display = {}) {
    velodial_ =
        std::make_unique<ChildProcess>("velodial", VELODIAL_BINARY, std::vector<std::string>{},
                                       config_.dir(), env(display.empty() ? display_ : display));
    if (!velodial_->wait_for_line(kReadyLine, kStartTimeout)) {
      return ::testing::AssertionFailure() << velodial_->transcript();
    }
    return ::testing::AssertionSuccess();
  }
  // Starts the frozen demo on the server itself.
  void start_game(const FrozenDemo& demo = FrozenDemo{}) { start_game(demo.args()); }
  // Starts the demo with `args` on the server itself; without any, it drives
  // itself.
  void start_game(const std::vector<std::string>& args) {
    demo_ = std::make_unique<ChildProcess>("demo", VELODIAL_DEMO_BINARY, args, config_.dir(),
                                           env(display_));
  }
  // Waits until Velodial has found the game.
  ::testing::AssertionResult wait_game_found() {
    if (!velodial_->wait_for_line(kDetectedLine, kStartTimeout)) {
      return ::testing::AssertionFailure() << velodial_->transcript() << demo_->transcript();
    }
    return ::testing::AssertionSuccess();
  }
  ChildProcess& velodial() { return *velodial_; }
  pid_t game_pid() const { return demo_->pid(); }

  // After the server has gone: Velodial ended with status 1 and said only
  // the one line. `clean` tells which it was, for the summary.
  void expect_one_line_and_status_one(bool* clean = nullptr) {
    const std::optional<int> status = velodial_->wait_exit(kEndTimeout);
    ASSERT_TRUE(status.has_value()) << "Velodial still runs without its X server\n"
                                    << velodial_->transcript() << velodial_->describe_threads();
    ASSERT_TRUE(velodial_->wait_for_output_end(kEventTimeout));
    const std::vector<std::string> said = error_lines(*velodial_);
    if (clean != nullptr) *clean = *status == 1 && said == std::vector<std::string>{kLostLine};
    EXPECT_EQ(*status, 1) << velodial_->transcript();
    EXPECT_EQ(said, std::vector<std::string>{kLostLine}) << velodial_->transcript();
  }

 private:
  std::map<std::string, std::optional<std::string>> env(const std::string& display) const {
    return {{"DISPLAY", display},
            {"SDL_AUDIODRIVER", "dummy"},
            {"QT_QPA_PLATFORM", std::nullopt},
            // Qt warns without one; the error stream must hold only the one line.
            {"XDG_RUNTIME_DIR", config_.dir().string()}};
  }

  // Declared first, so that it goes last: the children run in it.
  ScratchConfig config_;
  std::unique_ptr<ChildProcess> xvfb_;
  std::string display_;
  std::unique_ptr<ChildProcess> velodial_;
  std::unique_ptr<ChildProcess> demo_;
};

TEST(XServerLoss, EveryRoundSpacedOverTheTickEndsWithOneLineAndStatusOne) {
  constexpr int kRounds = 32;
  int clean = 0;
  for (int round = 0; round < kRounds; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    LossRound r;
    ASSERT_TRUE(r.start_server());
    ASSERT_TRUE(r.start_velodial());
    // Half the rounds with the game running: frames captured, the overlay
    // shown and the gear listener polling when the X server goes.
    if (round % 2 == 1) {
      r.start_game();
      ASSERT_TRUE(r.wait_game_found());
    }
    // A different moment of the tick in each round.
    std::this_thread::sleep_for(milliseconds((round * 7) % 40));
    r.end_server(round % 4 < 2 ? SIGKILL : SIGTERM);
    bool was_clean = false;
    r.expect_one_line_and_status_one(&was_clean);
    if (HasFatalFailure()) return;
    clean += was_clean ? 1 : 0;
  }
  std::cout << "X server killed under Velodial " << kRounds << " times: " << clean
            << " ended with status 1 and the one line" << std::endl;
}

// While the server answers, a complaint of the toolkit's is a real one, and
// the driver sees it: here Qt's about an X error, the overlay's window having
// been destroyed by another client. Qt paints no window the server stopped
// showing, but the overlay still follows the game: each new size of the
// game's window makes Qt ask for the gone window's geometry to change.
TEST(XServerLoss, AToolkitWarningWhileTheServerAnswersIsShown) {
  LossRound r;
  ASSERT_TRUE(r.start_server());
  ASSERT_TRUE(r.start_velodial());
  r.start_game(std::vector<std::string>{});
  ASSERT_TRUE(r.wait_game_found());
  ASSERT_TRUE(
      poll_until([&] { return test::destroy_shown_top_level_of(r.display(), r.velodial().pid()); },
                 kStartTimeout))
      << "the overlay was never shown\n"
      << r.velodial().transcript();
  const auto toolkit_complained = [&] {
    for (const std::string& line : error_lines(r.velodial())) {
      if (line.find("XCB error") != std::string::npos) return true;
    }
    return false;
  };
  int grown = 0;
  EXPECT_TRUE(poll_until(
      [&] {
        grown = (grown + 10) % 200;
        EXPECT_TRUE(test::resize_top_level_of(r.display(), r.game_pid(), 800 + grown, 500 + grown));
        return toolkit_complained();
      },
      kEventTimeout, milliseconds(100)))
      << r.velodial().transcript();
}

// A moment of Velodial's work, named by the request it sends then.
struct Moment {
  const char* name;
  // The extension whose request it is; empty for a core request.
  const char* extension;
  XRequest request;  // the major opcode counts only for a core request
  int nth;
  bool with_game;
  // Once Velodial has found the game: what makes it send the request.
  bool grow_game = false;
};

constexpr std::uint8_t kMapWindow = 8;
constexpr std::uint8_t kGetProperty = 20;
constexpr std::uint8_t kQueryKeymap = 44;
constexpr std::uint8_t kShmGetImage = 4;
constexpr std::uint8_t kShmCreateSegment = 7;
constexpr std::uint8_t kCompositeNameWindowPixmap = 6;

const Moment kMoments[] = {
    {"looking for the game's window", "", {kGetProperty, 0}, 40, false},
    {"the overlay first shown", "", {kMapWindow, 0}, 1, true},
    {"the backing store's first segment", "MIT-SHM", {0, kShmCreateSegment}, 1, true},
    {"the backing store grown", "MIT-SHM", {0, kShmCreateSegment}, 2, true, true},
    {"the game's picture named", "Composite", {0, kCompositeNameWindowPixmap}, 1, true},
    {"the first capture", "MIT-SHM", {0, kShmGetImage}, 1, true},
    {"a capture of a running game", "MIT-SHM", {0, kShmGetImage}, 25, true},
    {"polling the keyboard in the game", "", {kQueryKeymap, 0}, 10, true},
};

std::string describe(const std::map<XRequest, long>& counts) {
  std::ostringstream out;
  for (const auto& [request, n] : counts) {
    out << " " << int{request.major} << "." << int{request.minor} << "x" << n;
  }
  return out.str();
}

class XServerLossAt : public ::testing::TestWithParam<int> {};

TEST_P(XServerLossAt, EachMomentEndsWithOneLineAndStatusOne) {
  for (const Moment& moment : kMoments) {
    SCOPED_TRACE(std::string(moment.name) + ", " + signal_name(GetParam()));
    LossRound r;
    ASSERT_TRUE(r.start_server());
    XRequest wanted = moment.request;
    if (*moment.extension != '\0') {
      const std::optional<std::uint8_t> major =
          test::x_extension_opcode(r.display(), moment.extension);
      ASSERT_TRUE(major.has_value()) << "the X server lacks " << moment.extension;
      wanted.major = *major;
    }
    const bool extension = *moment.extension != '\0';
    XProxy proxy(r.display());
    proxy.hold_at(
        [wanted, extension](const XRequest& seen) {
          return seen.major == wanted.major && (!extension || seen.minor == wanted.minor);
        },
        moment.nth, [&r, sig = GetParam()] { r.end_server(sig); });
    ASSERT_TRUE(r.start_velodial(proxy.display()));
    if (moment.with_game) {
      FrozenDemo small;
      small.width = 640;
      small.height = 400;
      r.start_game(small);
    }
    if (moment.grow_game) {
      // Once the overlay has its first backing store, the game's window
      // grows, and with it the overlay.
      ASSERT_TRUE(poll_until([&] { return proxy.counts()[wanted] >= 1; }, kStartTimeout))
          << describe(proxy.counts());
      ASSERT_TRUE(test::resize_top_level_of(r.display(), r.game_pid(), 1000, 700));
    }
    ASSERT_TRUE(poll_until([&] { return proxy.held(); }, kStartTimeout))
        << "Velodial never sent the request; it sent (opcode.minor x count):"
        << describe(proxy.counts());
    r.expect_one_line_and_status_one();
    if (HasFatalFailure()) return;
  }
}

INSTANTIATE_TEST_SUITE_P(Signals, XServerLossAt, ::testing::Values(SIGKILL, SIGTERM),
                         [](const ::testing::TestParamInfo<int>& info) {
                           return std::string(signal_name(info.param));
                         });

}  // namespace
}  // namespace velodial::e2e
