// A window manager lets go of a hidden window in its own time. The overlay
// is hidden and shown again at every change of view, and a manager that is
// slow (a busy machine: the emulator beside it keeps a core busy) must not
// leave it hidden for good while Velodial takes it as shown. The test runs
// a window manager of its own, so that it can hold it still exactly while
// the overlay is hidden and shown again.

#include <signal.h>

#include "frame_cycle_counter.h"
#include "scenario.h"

namespace velodial::e2e {
namespace {

using ManagerRace = E2eTest;

TEST_F(ManagerRace, AnOverlayShownAgainBeforeTheManagerLetGoOfItIsShown) {
  ChildProcess manager("openbox", "/usr/bin/openbox", {"--sm-disable"}, config_.dir());
  ASSERT_TRUE(desk_.wait_for_manager(kStartTimeout)) << manager.transcript();
  FrameCycleCounter counter;
  ASSERT_TRUE(counter.recording()) << "the X server records no requests (RECORD extension)";
  ChildProcess& velodial = start_velodial();
  ChildProcess& game = start_demo(quiet_demo().args());
  ASSERT_TRUE(wait_overlay_shown());

  // The manager holds still: whatever it is asked now waits in its queue.
  manager.signal(SIGSTOP);
  struct Resume {
    ChildProcess& manager;
    ~Resume() { manager.signal(SIGCONT); }
  } resume{manager};

  // The chase view hides the overlay; the server unmaps it at once.
  std::size_t said = game.out_lines().size();
  desk_.tap("v");
  ASSERT_TRUE(game.wait_for_line("view chase", kEventTimeout, said));
  ASSERT_TRUE(wait_overlay_hidden());
  // Back in the cockpit: Velodial wants the overlay again, and a few frame
  // cycles pass in which it could ask for it.
  said = game.out_lines().size();
  const std::size_t velodial_said = velodial.out_lines().size();
  desk_.tap("v");
  ASSERT_TRUE(game.wait_for_line("view cockpit", kEventTimeout, said));
  ASSERT_TRUE(velodial.wait_for_line("Cockpit recognized", kEventTimeout, velodial_said));
  const long cycles = counter.cycles();
  ASSERT_TRUE(poll_until([&] { return counter.cycles() >= cycles + 5; }, kEventTimeout));

  // The manager goes on: it first lets go of the hidden window, then reads
  // whatever Velodial asked meanwhile. The overlay must end up shown.
  manager.signal(SIGCONT);
  EXPECT_TRUE(wait_overlay_shown());
}

}  // namespace
}  // namespace velodial::e2e
