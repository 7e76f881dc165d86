// The time from a frame cycle to the page's update in a real browser:
// samples published at 60 a second to a server on 127.0.0.1, the page open
// in headless Chromium, and each sample's arrival in the page's script set
// against the moment it was published (both on this machine's wall clock).
// Prints the median, the 99th percentile and the largest, in milliseconds.
//
//   velodial_dashboard_latency [samples]      (default 1200: 20 seconds)

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/dashboard/dashboard_server.h"
#include "core/console.h"
#include "core/game_state.h"
#include "headless_browser.h"
#include "poll.h"
#include "scratch_dir.h"

namespace {

double wall_ms() {
  return std::chrono::duration<double, std::milli>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

std::vector<double> numbers(const std::string& text) {
  std::vector<double> out;
  std::stringstream in(text);
  std::string item;
  while (std::getline(in, item, ',')) out.push_back(std::strtod(item.c_str(), nullptr));
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace velodial;
  const int samples = argc > 1 ? std::atoi(argv[1]) : 1200;
  if (test::HeadlessBrowser::program().empty()) {
    say_error("no chromium (scripts/setup.sh installs it)");
    return 1;
  }
  DashboardServer server(ListenAddress{{127, 0, 0, 1}, 0}, DashboardServer::Limits{});
  test::ScratchDir dir("dashboard-latency");
  const std::string url = "http://127.0.0.1:" + std::to_string(server.address().port) + "/";
  test::HeadlessBrowser browser(dir.path(), url);
  if (!test::poll_until([&] { return browser.evaluate("document.body.dataset.link") == "open"; },
                        std::chrono::seconds(30))) {
    say_error("the page did not open its stream\n" + browser.log());
    return 1;
  }

  GameState gs;
  std::map<std::uint64_t, double> published;
  const auto period = std::chrono::microseconds(16667);
  auto next = std::chrono::steady_clock::now();
  for (int i = 1; i <= samples; ++i) {
    std::this_thread::sleep_until(next);
    next += period;
    const std::optional<DashboardReadings> r =
        DashboardReadings{.rpm = 6000 + i % 4000, .gear = 1 + i % 6};
    published[static_cast<std::uint64_t>(i)] = wall_ms();
    server.publish(make_telemetry_sample(r, gs, 9000, false));
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(500));

  const std::vector<double> seqs =
      numbers(browser.evaluate("velodialDashboard.seqs.join(',')").value_or(""));
  const std::vector<double> arrivals = numbers(
      browser.evaluate("velodialDashboard.arrivals.map(t => t.toFixed(3)).join(',')").value_or(""));
  std::vector<double> latencies;
  for (std::size_t i = 0; i < seqs.size() && i < arrivals.size(); ++i) {
    const auto at = published.find(static_cast<std::uint64_t>(seqs[i]));
    if (at != published.end()) latencies.push_back(arrivals[i] - at->second);
  }
  if (latencies.empty()) {
    say_error("the page received nothing\n" + browser.log());
    return 1;
  }
  std::sort(latencies.begin(), latencies.end());
  const auto at = [&](double share) {
    return latencies[std::min(
        latencies.size() - 1,
        static_cast<std::size_t>(share * static_cast<double>(latencies.size())))];
  };
  char line[200];
  std::snprintf(line, sizeof line,
                "frame cycle to page update, %zu of %d samples received: median %.2f ms, "
                "99th percentile %.2f ms, largest %.2f ms",
                latencies.size(), samples, at(0.5), at(0.99), latencies.back());
  say(line);
  return 0;
}
