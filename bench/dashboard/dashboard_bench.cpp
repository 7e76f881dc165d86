// The dashboard's share of a frame cycle — the sample made and dropped into
// the server's slot — with no client, with a page reading the stream, and
// with that page beside clients that never read and clients whose request
// header never ends, each coming back as soon as the server has dropped it.
// Every case counts the frame cycle's allocations, and at the end the
// server's own counts show what it did with them.
//
//   velodial_dashboard_bench --benchmark_repetitions=5 --benchmark_report_aggregates_only=true

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "allocation_counter.h"
#include "app/dashboard/dashboard_server.h"
#include "core/console.h"
#include "core/game_state.h"
#include "http_client.h"
#include "poll.h"

namespace velodial {
namespace {

using std::chrono::milliseconds;

DashboardReadings readings(int i) {
  return DashboardReadings{.rpm = 6000 + i % 4000,
                           .boost = 52,
                           .temp = 181,
                           .fuel = 32.75,
                           .mph = 187,
                           .gear = 1 + i % 6,
                           .f_rollbar = 2,
                           .r_rollbar = 5,
                           .brake = 4,
                           .boost_knob = 7};
}

// The frame cycle's dashboard work, as publish_telemetry does it.
void tick(benchmark::State& state, DashboardServer& server) {
  GameState gs;
  const long before = test::allocations_on_this_thread();
  int i = 0;
  for (auto _ : state) {
    const std::optional<DashboardReadings> r = readings(++i);
    server.publish(make_telemetry_sample(r, gs, 9000, false));
  }
  state.counters["allocs_per_tick"] =
      benchmark::Counter(static_cast<double>(test::allocations_on_this_thread() - before),
                         benchmark::Counter::kAvgIterations);
}

// Clients on threads of their own until the end of the run.
class Clients {
 public:
  explicit Clients(std::uint16_t port) : port_(port) {}
  ~Clients() {
    running_ = false;
    for (std::thread& t : threads_) t.join();
  }
  // A page that reads every event.
  void reader() {
    threads_.emplace_back([this] {
      test::EventStream stream(port_);
      while (running_) stream.next(milliseconds(100));
    });
  }
  // A stream that never reads, opened again once dropped.
  void never_reads() {
    threads_.emplace_back([this] {
      while (running_) {
        test::TcpClient c(port_);
        c.shrink_receive_buffer();
        c.send("GET /events HTTP/1.1\r\n\r\n");
        while (running_ && !c.closed_by_server(milliseconds(0))) {
          std::this_thread::sleep_for(milliseconds(50));
        }
      }
    });
  }
  // A header that never ends, sent again once refused.
  void endless_header() {
    threads_.emplace_back([this] {
      const std::string more(512, 'a');
      while (running_) {
        test::TcpClient c(port_);
        c.send("GET /events HTTP/1.1\r\nX-Long: ");
        while (running_ && c.send(more)) std::this_thread::sleep_for(milliseconds(1));
      }
    });
  }

 private:
  std::uint16_t port_;
  std::atomic<bool> running_{true};
  std::vector<std::thread> threads_;
};

}  // namespace
}  // namespace velodial

int main(int argc, char** argv) {
  using namespace velodial;
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;

  DashboardServer alone(ListenAddress{{127, 0, 0, 1}, 0}, DashboardServer::Limits{});
  DashboardServer read(ListenAddress{{127, 0, 0, 1}, 0}, DashboardServer::Limits{});
  DashboardServer besieged(ListenAddress{{127, 0, 0, 1}, 0}, DashboardServer::Limits{});
  Clients readers(read.address().port);
  readers.reader();
  Clients mixed(besieged.address().port);
  mixed.reader();
  for (int i = 0; i < 3; ++i) {
    mixed.never_reads();
    mixed.endless_header();
  }
  std::this_thread::sleep_for(milliseconds(500));

  benchmark::RegisterBenchmark("tick_dashboard/no_client", [&](benchmark::State& st) {
    tick(st, alone);
  })->Unit(benchmark::kNanosecond);
  benchmark::RegisterBenchmark("tick_dashboard/one_page", [&](benchmark::State& st) {
    tick(st, read);
  })->Unit(benchmark::kNanosecond);
  benchmark::RegisterBenchmark("tick_dashboard/page_and_6_hostile", [&](benchmark::State& st) {
    tick(st, besieged);
  })->Unit(benchmark::kNanosecond);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();

  // A client that stops reading is dropped once the system's buffers
  // between the two are full and it has then taken nothing for a while.
  test::poll_until([&] { return besieged.stats().dropped >= 3; }, std::chrono::seconds(20));
  const DashboardServer::Stats s = besieged.stats();
  say("");
  say("beside the hostile clients the server dropped " + std::to_string(s.dropped) +
      " stalled, refused " + std::to_string(s.refused) + " requests, and wrote " +
      std::to_string(s.events) + " events to the streams");
  return 0;
}
