// The X server going away under a running Velodial, round after round and at
// different moments of its work: every round must end with the one line
// "Lost the connection to the X server" on the error stream and status 1,
// never with a crash, whichever of its threads (the watch tick, the gear
// listener, the hotkey watcher, Qt's own) notices first. Each round has an
// X server of its own, started here, because the test kills it.

#include <gtest/gtest.h>
#include <signal.h>

#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include "scenario.h"

namespace velodial::e2e {
namespace {

constexpr char kLostLine[] = "Lost the connection to the X server";

std::vector<std::string> error_lines(const ChildProcess& child) {
  std::vector<std::string> lines;
  for (const OutputLine& line : child.lines()) {
    if (line.error_stream) lines.push_back(line.text);
  }
  return lines;
}

TEST(XServerLoss, EveryRoundEndsWithOneLineAndStatusOne) {
  constexpr int kRounds = 32;
  int clean = 0;
  int signalled = 0;
  int other = 0;
  for (int round = 0; round < kRounds; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    ScratchConfig config;
    config.set("Gear shifting", "hshifter", "on");
    config.set("General", "loop_ms", "20");
    // The server writes its display number on standard output.
    ChildProcess xvfb(
        "Xvfb", "/usr/bin/Xvfb",
        {"-displayfd", "1", "-noreset", "-nolisten", "tcp", "-screen", "0", "1024x768x24",
         "+extension", "Composite", "+extension", "XTEST", "+extension", "XInputExtension"},
        config.dir());
    ASSERT_TRUE(xvfb.wait_for_out_count(1, kStartTimeout)) << xvfb.transcript();
    const std::string display = ":" + xvfb.out_lines().front();
    const std::map<std::string, std::optional<std::string>> env{
        {"DISPLAY", display},
        {"SDL_AUDIODRIVER", "dummy"},
        {"QT_QPA_PLATFORM", std::nullopt},
        // Qt warns without one; the error stream must hold only the one line.
        {"XDG_RUNTIME_DIR", config.dir().string()}};

    ChildProcess velodial("velodial", VELODIAL_BINARY, {}, config.dir(), env);
    ASSERT_TRUE(velodial.wait_for_line(kReadyLine, kStartTimeout)) << velodial.transcript();
    // Half the rounds with the game running: frames captured, the overlay
    // shown and the gear listener polling when the X server goes.
    std::unique_ptr<ChildProcess> demo;
    if (round % 2 == 1) {
      demo = std::make_unique<ChildProcess>("demo", VELODIAL_DEMO_BINARY, FrozenDemo{}.args(),
                                            config.dir(), env);
      ASSERT_TRUE(velodial.wait_for_line(kDetectedLine, kStartTimeout)) << velodial.transcript();
    }
    // A different moment of the tick in each round.
    std::this_thread::sleep_for(milliseconds((round * 7) % 40));
    xvfb.signal(round % 4 < 2 ? SIGKILL : SIGTERM);

    const std::optional<int> status = velodial.wait_exit(kEventTimeout);
    ASSERT_TRUE(status.has_value()) << "Velodial still runs without its X server\n"
                                    << velodial.transcript();
    ASSERT_TRUE(velodial.wait_for_output_end(kEventTimeout));
    const std::vector<std::string> said = error_lines(velodial);
    if (*status == 1 && said == std::vector<std::string>{kLostLine}) {
      ++clean;
    } else if (*status == -1) {
      ++signalled;
    } else {
      ++other;
    }
    EXPECT_EQ(*status, 1) << velodial.transcript();
    EXPECT_EQ(said, std::vector<std::string>{kLostLine}) << velodial.transcript();
  }
  std::cout << "X server killed under Velodial " << kRounds << " times: " << clean
            << " ended with status 1 and the one line, " << signalled
            << " ended by a signal (crash), " << other << " otherwise" << std::endl;
}

}  // namespace
}  // namespace velodial::e2e
