// The dashboard page in a real browser: headless Chromium opens it while
// Velodial runs over the frozen demo, and the values the page shows, read
// back from the page, are the demo's, through a shift and through a restart
// of Velodial that the page rides out without a reload.

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

#include "headless_browser.h"
#include "scenario.h"

namespace velodial::e2e {
namespace {

// A port nothing listens on now, from the system's free ones.
std::uint16_t free_port() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
  socklen_t size = sizeof address;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size);
  ::close(fd);
  return ntohs(address.sin_port);
}

// What the page shows, as one line to compare.
constexpr const char* kShown =
    "['rpm','gear','mph','boost','temp','fuel','f_rollbar','r_rollbar','brake','boost_knob']"
    ".map(id => document.getElementById(id).textContent).join(' ')"
    " + ' rev=' + document.getElementById('rev').dataset.on"
    " + ' live=' + document.body.dataset.live";
// Updates the page has had in the last second of its own clock.
constexpr const char* kUpdatesInASecond =
    "(() => { const a = velodialDashboard.arrivals; const now = performance.timeOrigin + "
    "performance.now(); return a.filter(t => t > now - 1000).length; })()";

using test::HeadlessBrowser;
using Dashboard = E2eTest;

TEST_F(Dashboard, APageInABrowserShowsTheGameLiveAndComesBackAfterARestart) {
  if (HeadlessBrowser::program().empty()) GTEST_SKIP() << "no chromium (scripts/setup.sh)";
  const std::string port = std::to_string(free_port());
  config_.set("General", "loop_ms", "16");
  config_.set("Gear shifting", "hshifter", "off");  // the gear stays where the demo has it
  config_.set("Boost rise and fall speed", "boost_drop_rate_per_second", "0");
  config_.set("Boost rise and fall speed", "boost_climb_rate_per_second", "0");
  config_.append("\n[Dashboard]\nlisten = 127.0.0.1:" + port + "\n");
  const std::string url = "http://127.0.0.1:" + port + "/";

  ChildProcess& velodial = start_velodial();
  EXPECT_TRUE(velodial.wait_for_line("Dashboard on this computer: " + url, milliseconds(0)))
      << velodial.transcript();
  FrozenDemo demo = quiet_demo();
  demo.state.rpm = 9500;  // above the default skin's rev light
  demo.state.gear = 3;
  ChildProcess& game = start_demo(demo.args());

  HeadlessBrowser browser(config_.dir(), url);
  std::string shown;
  const auto shows = [&](const std::string& expected) {
    return poll_until(
        [&] {
          shown = browser.evaluate(kShown).value_or("(no answer)");
          return shown == expected;
        },
        kEventTimeout, milliseconds(50));
  };
  ASSERT_TRUE(shows("9500 3 187 52 181 32.75 2 5 4 7 rev=true live=true"))
      << shown << "\n"
      << velodial.transcript() << browser.log();

  desk_.tap("a");
  ASSERT_TRUE(game.wait_for_line("gear 4", kEventTimeout));
  EXPECT_TRUE(shows("9500 4 187 52 181 32.75 2 5 4 7 rev=true live=true")) << shown;

  // With a cycle every 16 ms the page has an update for nearly every one.
  std::string rate;
  EXPECT_TRUE(poll_until(
      [&] {
        rate = browser.evaluate(kUpdatesInASecond).value_or("0");
        return std::stoi(rate) >= 30;
      },
      kEventTimeout, milliseconds(200)))
      << rate << " updates in the last second";

  // Out of the cockpit view the page says so.
  desk_.tap("v");
  ASSERT_TRUE(game.wait_for_line("view chase", kEventTimeout));
  std::string state;
  EXPECT_TRUE(poll_until(
      [&] {
        state = browser.evaluate("document.getElementById('state').textContent").value_or("");
        return state == "Cockpit out of view";
      },
      kEventTimeout, milliseconds(50)))
      << state;
  desk_.tap("v");
  ASSERT_TRUE(game.wait_for_line("view cockpit", kEventTimeout));

  // Velodial ends and starts again; the same page, never reloaded, loses
  // the stream, says so, and shows the game again by itself.
  EXPECT_EQ(browser.evaluate("window.velodialReloadMark = 'same page'").value_or(""), "same page");
  velodial_->terminate();
  EXPECT_TRUE(poll_until(
      [&] { return browser.evaluate("document.body.dataset.link").value_or("") == "lost"; },
      kEventTimeout, milliseconds(50)));
  const long updates_before =
      std::stol(browser.evaluate("velodialDashboard.updates").value_or("0"));
  start_velodial();
  EXPECT_TRUE(shows("9500 4 187 52 181 32.75 2 5 4 7 rev=true live=true")) << shown;
  EXPECT_GT(std::stol(browser.evaluate("velodialDashboard.updates").value_or("0")), updates_before);
  EXPECT_EQ(browser.evaluate("window.velodialReloadMark").value_or(""), "same page")
      << "the page was loaded again";
}

}  // namespace
}  // namespace velodial::e2e
