// A window manager lets go of a hidden window in its own time. The overlay
// is hidden and shown again at every change of view, and a manager that is
// slow (a busy machine: the emulator beside it keeps a core busy) must not
// leave it hidden for good while Velodial takes it as shown. The test runs
// a window manager of its own, so that it can hold it still exactly while
// the overlay is hidden and shown again.

#include <signal.h>
#include <sys/poll.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <optional>
#include <thread>

#include "app/overlay_presentation.h"
#include "frame_cycle_counter.h"
#include "scenario.h"

namespace velodial::e2e {
namespace {

class ManagerRace : public E2eTest {
 protected:
  // A window manager of the test's own, Velodial, and the game with the
  // overlay shown over it.
  void SetUp() override {
    manager_ = std::make_unique<ChildProcess>(
        "openbox", "/usr/bin/openbox", std::vector<std::string>{"--sm-disable"}, config_.dir());
    ASSERT_TRUE(desk_.wait_for_manager(kStartTimeout)) << manager_->transcript();
    ASSERT_TRUE(counter_.recording()) << "the X server records no requests (RECORD extension)";
    start_velodial();
    start_demo(quiet_demo().args());
    ASSERT_TRUE(wait_overlay_shown());
  }
  void TearDown() override {
    manager_->signal(SIGCONT);
    E2eTest::TearDown();
  }

  // The manager holds still: whatever it is asked now waits in its queue.
  // Stopped while it held the server to itself (openbox grabs it while it
  // takes a window on), it would keep every other client waiting, the
  // test's too: it is let go on and stopped again until the server answers.
  void hold_manager() {
    for (int attempt = 0; attempt < 100; ++attempt) {
      manager_->signal(SIGSTOP);
      if (server_answers(milliseconds(300))) return;
      resume_manager();
      std::this_thread::sleep_for(milliseconds(20));
    }
    ADD_FAILURE() << "the window manager held the server at every stop";
  }
  void resume_manager() { manager_->signal(SIGCONT); }

  // Switches the game's view and waits until the game has switched; with
  // `velodial_says`, also until Velodial has seen it and a few more frames
  // have been captured, in which it could change the overlay.
  ::testing::AssertionResult switch_view(const std::string& to,
                                         const std::string& velodial_says = {}) {
    const std::size_t game_said = demo_->out_lines().size();
    const std::size_t velodial_said = velodial_->out_lines().size();
    desk_.tap("v");
    if (!demo_->wait_for_line("view " + to, kEventTimeout, game_said)) {
      return ::testing::AssertionFailure() << "the game did not switch to the " << to << " view";
    }
    if (velodial_says.empty()) return ::testing::AssertionSuccess();
    if (!poll_until(
            [&] {
              const std::vector<std::string> lines = velodial_->out_lines();
              for (std::size_t i = velodial_said; i < lines.size(); ++i) {
                if (lines[i].rfind(velodial_says, 0) == 0) return true;
              }
              return false;
            },
            kEventTimeout)) {
      return ::testing::AssertionFailure() << "Velodial did not say " << velodial_says;
    }
    // Captures, not cycles: outside the cockpit view nothing else comes
    // between two captures, and the counter would take them for one cycle.
    const long captures = counter_.requests();
    if (!poll_until([&] { return counter_.requests() >= captures + 5; }, kEventTimeout)) {
      return ::testing::AssertionFailure()
             << "Velodial's frame cycles stopped (" << counter_.requests() - captures
             << " captures since it spoke); " << why_stopped();
    }
    return ::testing::AssertionSuccess();
  }

  // What names the cause of stopped frame cycles: what Velodial waits in,
  // what the desktop shows of the game and the overlay, and where the
  // manager was held. The desktop is asked only while the server answers: a
  // server held by the stopped manager would keep the question waiting.
  std::string why_stopped() {
    std::string text = velodial_->describe_threads();
    if (server_answers(seconds(2))) {
      text += describe_windows() + "\n";
    } else {
      text += "the X server does not answer\n";
    }
    return text + manager_->transcript() + manager_->describe_threads();
  }

  // Whether the server answers a request of a connection of the test's own
  // within `timeout`; a request left unanswered is waited for before the
  // next one.
  bool server_answers(milliseconds timeout) {
    if (pending_) {
      std::free(xcb_get_input_focus_reply(probe_.get(), *pending_, nullptr));
      pending_.reset();
    }
    const xcb_get_input_focus_cookie_t request = xcb_get_input_focus(probe_.get());
    xcb_flush(probe_.get());
    pollfd wait{xcb_get_file_descriptor(probe_.get()), POLLIN, 0};
    if (poll(&wait, 1, static_cast<int>(timeout.count())) <= 0) {
      pending_ = request;
      return false;
    }
    std::free(xcb_get_input_focus_reply(probe_.get(), request, nullptr));
    return true;
  }

  std::unique_ptr<ChildProcess> manager_;
  FrameCycleCounter counter_;
  std::unique_ptr<xcb_connection_t, decltype(&xcb_disconnect)> probe_{xcb_connect(nullptr, nullptr),
                                                                      &xcb_disconnect};
  std::optional<xcb_get_input_focus_cookie_t> pending_;
};

TEST_F(ManagerRace, AnOverlayShownAgainBeforeTheManagerLetGoOfItIsShown) {
  hold_manager();
  // The chase view hides the overlay; the server unmaps it at once, while
  // the manager has yet to let go of it.
  ASSERT_TRUE(switch_view("chase"));
  ASSERT_TRUE(wait_overlay_hidden());
  // Back in the cockpit, Velodial wants the overlay again.
  ASSERT_TRUE(switch_view("cockpit", "Cockpit recognized"));
  // The manager goes on: it lets go of the hidden window, and then must not
  // be left holding a request to show it that it never acts on (openbox
  // reads it while letting go, and acts on it only at some later event).
  // The overlay must end up shown, with nothing else happening.
  resume_manager();
  EXPECT_TRUE(wait_overlay_shown());
}

TEST_F(ManagerRace, AnOverlayShownAfterWaitingLongerThanVelodialWaitsForTheManagerIsShown) {
  hold_manager();
  ASSERT_TRUE(switch_view("chase"));
  ASSERT_TRUE(wait_overlay_hidden());
  ASSERT_TRUE(switch_view("cockpit", "Cockpit recognized"));
  // Still held once Velodial has stopped waiting for it and shown the
  // overlay all the same, as a manager starved on a busy machine may be.
  std::this_thread::sleep_for(
      std::chrono::duration<double>(OverlayPresentation::kLetGoWaitSeconds + 1.0));
  resume_manager();
  EXPECT_TRUE(wait_overlay_shown());
}

TEST_F(ManagerRace, AnOverlayHiddenBeforeTheManagerTookItOnIsHidden) {
  ASSERT_TRUE(switch_view("chase", "Cockpit not recognized"));
  ASSERT_TRUE(wait_overlay_hidden());
  const std::optional<Window> overlay = find_overlay();
  ASSERT_TRUE(overlay.has_value());
  ASSERT_TRUE(poll_until(
      [&] {
        const std::vector<Window> managed = desk_.clients();
        return std::find(managed.begin(), managed.end(), *overlay) == managed.end();
      },
      kEventTimeout))
      << "the manager did not let go of the hidden overlay";
  hold_manager();
  // Velodial shows the overlay: the request waits in the manager's queue.
  // Nothing keeps Velodial from asking: the manager had let go of it.
  ASSERT_TRUE(switch_view("cockpit", "Cockpit recognized"));
  // And hides it again before the manager has shown it.
  ASSERT_TRUE(switch_view("chase", "Cockpit not recognized"));
  // The manager then shows the overlay it was asked for, and reads that it
  // was hidden again; once it has read everything (a window of the test's
  // own is taken on after it), the overlay must end up hidden.
  resume_manager();
  ASSERT_TRUE(desk_.wait_for_manager(kEventTimeout)) << "the window manager did not go on";
  EXPECT_TRUE(wait_overlay_hidden());
}

}  // namespace
}  // namespace velodial::e2e
