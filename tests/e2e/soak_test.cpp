// A long run at a short tick: the game driving, its window losing and taking
// the foreground, switching views, moving, gears being shifted and both
// hotkeys pressed, over and over. Velodial must live through it, end as
// usual, and not grow: its resident memory at the end within 2 MB of its
// value after the first thousand ticks.
//
// The frame cycles are counted as the X server sees them run, not from the
// time that passed: a tick the timer could not keep counts for nothing.

#include <unistd.h>

#include <fstream>
#include <iostream>
#include <sstream>
#include <thread>

#include "frame_cycle_counter.h"
#include "scenario.h"

namespace velodial::e2e {
namespace {

constexpr int kLoopMs = 2;
constexpr long kBaselineTicks = 1000;
constexpr long kTotalTicks = 10000;
constexpr long kAllowedGrowthKb = 2048;

// A figure from /proc/<pid>/status, in kB.
long status_kb(pid_t pid, const std::string& field) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(in, line);) {
    if (line.rfind(field + ":", 0) == 0) return std::stol(line.substr(field.size() + 1));
  }
  return -1;
}

// CPU seconds used so far by the process's main (watch) thread.
double main_thread_cpu_seconds(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const auto close = text.rfind(')');
  if (close == std::string::npos) return 0;
  std::istringstream fields(text.substr(close + 2));
  std::string skip;
  // Fields after the name: state is field 3; utime and stime are 14 and 15.
  for (int i = 3; i < 14; ++i) fields >> skip;
  long utime = 0;
  long stime = 0;
  fields >> utime >> stime;
  return static_cast<double>(utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

using Soak = E2eTest;

TEST_F(Soak, TenThousandTicksOfEverythingWithoutGrowing) {
  config_.set("General", "loop_ms", std::to_string(kLoopMs));
  config_.set("Gear shifting", "hshifter", "on");
  const std::string gear3 = config_.get("Gear shifting", "shifter_gear3_key");
  const std::string gear5 = config_.get("Gear shifting", "shifter_gear5_key");
  FrameCycleCounter counter;
  ASSERT_TRUE(counter.recording()) << "the X server records no requests (RECORD extension)";
  ChildProcess& velodial = start_velodial();
  const Window other = desk_.create_window("another program", 300, 200);
  ASSERT_TRUE(poll_until([&] { return desk_.client_titled("another program").has_value(); },
                         kEventTimeout));

  // The game drives itself and draws a new picture as often as Velodial
  // ticks: every tick reads new values (a tick after which nothing was drawn
  // fetches nothing, and the X server would not see it).
  ChildProcess& game = start_demo({"--frame-ms", std::to_string(kLoopMs)});
  ASSERT_TRUE(velodial.wait_for_line(kDetectedLine, kEventTimeout));
  const auto seen_at = Clock::now();
  const double cpu_at_start = main_thread_cpu_seconds(velodial.pid());
  ASSERT_TRUE(wait_overlay_shown());
  const Rect home = *desk_.client_rect(demo_window_);

  const auto frame_cycles = [&] { return counter.cycles(); };
  long screenshots = 0;
  long cycles = 0;
  long baseline_kb = -1;
  long baseline_at_ticks = 0;
  long peak_kb = 0;

  // One round of everything; each step waits for its visible effect.
  const auto cycle = [&] {
    desk_.activate(other);
    ASSERT_TRUE(wait_active(other));
    ASSERT_TRUE(wait_overlay_hidden());
    desk_.activate(demo_window_);
    ASSERT_TRUE(wait_active(demo_window_));

    std::size_t said = game.out_lines().size();
    desk_.tap("v");
    ASSERT_TRUE(game.wait_for_line("view chase", kEventTimeout, said));
    said = game.out_lines().size();
    desk_.tap("v");
    ASSERT_TRUE(game.wait_for_line("view cockpit", kEventTimeout, said));

    const bool away = cycles % 2 == 0;
    move_demo(home.x + (away ? 200 : 0), home.y + (away ? 120 : 0));
    ASSERT_TRUE(wait_overlay_shown());

    desk_.key(cycles % 2 == 0 ? gear3 : gear5, true);
    std::this_thread::sleep_for(milliseconds(120));
    desk_.key(cycles % 2 == 0 ? gear3 : gear5, false);

    std::size_t out = velodial.out_lines().size();
    desk_.chord({"Control_L", "s"});
    const auto saved = velodial.wait_for_line(kSavedLine, kEventTimeout, out);
    ASSERT_TRUE(saved);
    // The readings of the same frame follow it.
    ASSERT_TRUE(velodial.wait_for_out_count(*saved + 2, kEventTimeout));
    ASSERT_EQ(velodial.out_lines()[*saved + 1].rfind("Readings: ", 0), 0u);
    ++screenshots;
    out = velodial.out_lines().size();
    desk_.chord({"Control_L", "l"});
    ASSERT_TRUE(velodial.wait_for_out_count(out + 1, kEventTimeout));
    ASSERT_EQ(velodial.out_lines()[out].rfind("Overlay position locked with cropping box at (", 0),
              0u);
    out = velodial.out_lines().size();
    desk_.chord({"Control_L", "l"});
    ASSERT_TRUE(velodial.wait_for_line(kUnlockedLine, kEventTimeout, out));
    ++cycles;
  };

  while (frame_cycles() < kTotalTicks) {
    cycle();
    if (HasFatalFailure()) return;
    ASSERT_FALSE(velodial.exited()) << "Velodial ended during the soak";
    const long rss = status_kb(velodial.pid(), "VmRSS");
    peak_kb = std::max(peak_kb, rss);
    if (baseline_kb < 0 && frame_cycles() >= kBaselineTicks) {
      baseline_kb = rss;
      baseline_at_ticks = frame_cycles();
    }
  }
  const long end_kb = status_kb(velodial.pid(), "VmRSS");
  const long ticks = frame_cycles();
  const double seconds_run = std::chrono::duration<double>(Clock::now() - seen_at).count();
  const double cpu = main_thread_cpu_seconds(velodial.pid()) - cpu_at_start;

  std::cout << "soak: loop_ms " << kLoopMs << ", " << seconds_run << " s since the game was seen, "
            << ticks << " frame cycles captured the game (" << counter.requests()
            << " image requests; " << (seconds_run * 1000 / kLoopMs) << " ticks of loop_ms "
            << "in that time)\n"
            << "soak: " << cycles << " rounds of focus, view, move, shift and hotkeys ("
            << screenshots << " screenshots)\n"
            << "soak: VmRSS " << baseline_kb << " kB after " << baseline_at_ticks
            << " frame cycles, " << end_kb << " kB at the end (" << (end_kb - baseline_kb)
            << " kB change), peak " << peak_kb << " kB\n"
            << "soak: watch thread busy " << (100.0 * cpu / seconds_run) << "% of the time\n";

  ASSERT_GE(baseline_kb, 0);
  EXPECT_GE(ticks, kTotalTicks);
  EXPECT_LE(end_kb - baseline_kb, kAllowedGrowthKb);
  EXPECT_GE(end_kb - baseline_kb, -kAllowedGrowthKb);

  // And it still ends as usual.
  desk_.close(demo_window_);
  ASSERT_TRUE(velodial.wait_for_line(kEndingLine, kEventTimeout));
  EXPECT_EQ(velodial.wait_exit(kStartTimeout), 0);
}

}  // namespace
}  // namespace velodial::e2e
