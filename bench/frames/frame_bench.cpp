// The work of one watch tick on a capture — find the picture's box, test the
// cockpit view, read the dashboard — beside a memcpy of the same capture, the
// floor any approach that touches every pixel would pay. Prints the ratio of
// the two medians per capture at the end. The same tick with the telemetry
// on (an OutGauge and a JSON datagram to listeners on 127.0.0.1) is set
// beside it with the telemetry off, and so is the tick with a recording
// running (its pictures written to a temporary folder); every tick counts
// its allocations.
//
//   velodial_frame_bench --benchmark_repetitions=5 --benchmark_report_aggregates_only=true

#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "allocation_counter.h"
#include "app/recording/recorder.h"
#include "app/telemetry/telemetry_publisher.h"
#include "bench/support/median_times_reporter.h"
#include "core/console.h"
#include "core/dashboard_reader.h"
#include "core/image_processing.h"

namespace velodial {
namespace {

struct Scene {
  const char* name;
  int width, height;
  int border_x, border_y;  // black border around the picture
  bool all_black;
  double goal;  // largest acceptable work / floor; 0: shown for information only
};

const Scene kScenes[] = {
    {"640x400_borders", 640, 400, 3, 2, false, 0.25},
    {"1280x800_borders", 1280, 800, 4, 4, false, 0.25},
    {"1920x1200_borders", 1920, 1200, 4, 4, false, 0.25},
    {"1920x1200_all_black", 1920, 1200, 0, 0, true, 1.5},
    // A 4:3 picture kept in shape in a 16:10 window: wide side bars, which
    // the scan reads in full on every row.
    {"1920x1200_pillarbox", 1920, 1200, 160, 0, false, 0},
};

// A game picture: busy colours, with a black instrument panel inside it that
// the border scan must not mistake for a border.
Image make_capture(const Scene& s) {
  Image capture(s.width, s.height);
  if (s.all_black) return capture;
  for (int y = s.border_y; y < s.height - s.border_y; ++y) {
    for (int x = s.border_x; x < s.width - s.border_x; ++x) {
      capture.set_pixel(x, y,
                        Rgb{static_cast<std::uint8_t>(60 + (7 * x + 3 * y) % 180),
                            static_cast<std::uint8_t>(40 + (x + 5 * y) % 200),
                            static_cast<std::uint8_t>(50 + (x * y) % 150)});
    }
  }
  for (int y = s.height * 3 / 5; y < s.height * 4 / 5; ++y)
    for (int x = s.width / 4; x < s.width * 3 / 4; ++x) capture.set_pixel(x, y, Rgb{});
  return capture;
}

// A full dashboard: 17 seven-segment digits, three bars, nine knob points.
DashboardLayout make_layout() {
  struct Segment {
    const char* letter;
    int dx, dy;
  };
  const Segment segments[] = {{"a", 8, 0},  {"b", 16, 8}, {"c", 16, 24}, {"d", 8, 32},
                              {"e", 0, 24}, {"f", 0, 8},  {"g", 8, 16}};
  DashboardLayout layout;
  for (int i = 0; i < 17; ++i) {
    DigitProbe probe;
    const int x = 150 + 56 * i, y = 760;
    for (const Segment& s : segments) probe[s.letter] = Point{x + s.dx, y + s.dy};
    layout.digit_probes.push_back(probe);
  }
  layout.bars_x1 = 900;
  layout.bars_x2 = 1060;
  layout.f_rollbar_y = 700;
  layout.r_rollbar_y = 716;
  layout.brake_y = 732;
  for (int k = 0; k < 9; ++k)
    layout.boostxy[static_cast<std::size_t>(k)] = Point{1100 + 16 * k, 880};
  return layout;
}

// Reference pixels that match the capture, so that every one is compared.
CockpitPixels make_reference_pixels(const Image& capture) {
  const NormalizedFrame frame = crop_black_borders_with_coords(capture).first;
  CockpitPixels pixels;
  for (const Point p : {Point{40, 40}, Point{1240, 40}, Point{640, 480}, Point{320, 240},
                        Point{40, 920}, Point{1240, 920}}) {
    const Rgb c = frame.pixel(p.x, p.y);
    pixels[p] = {c.r, c.g, c.b};
  }
  return pixels;
}

struct SceneData {
  Image capture;
  CockpitPixels reference_pixels;
  DashboardLayout layout;
  std::vector<std::uint8_t> copy;
};

// A dashboard program's socket on 127.0.0.1: a thread of its own takes the
// datagrams off it, as the program would, so that its queue never fills.
class Listener {
 public:
  Listener() {
    fd_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd_, reinterpret_cast<const sockaddr*>(&at), sizeof at);
    socklen_t length = sizeof at;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&at), &length);
    port_ = ntohs(at.sin_port);
    reader_ = std::thread([this] {
      char datagram[2048];
      while (::recv(fd_, datagram, sizeof datagram, 0) > 0) {
      }
    });
  }
  ~Listener() {
    ::shutdown(fd_, SHUT_RDWR);
    reader_.join();
    ::close(fd_);
  }
  std::string address() const { return "127.0.0.1:" + std::to_string(port_); }

 private:
  int fd_ = -1;
  std::uint16_t port_ = 0;
  std::thread reader_;
};

// One tick's work; with a publisher, its telemetry too, as the frame cycle
// sends it.
void tick_work(benchmark::State& state, const SceneData& data,
               TelemetryPublisher* telemetry = nullptr) {
  const long allocations_before = test::allocations();
  for (auto _ : state) {
    const auto [frame, box] = crop_black_borders_with_coords(data.capture);
    bool in_view = is_in_cockpit_view(frame, data.reference_pixels);
    DashboardReadings readings = read_dashboard(frame, data.layout);
    if (telemetry != nullptr) {
      TelemetrySample sample;
      sample.cockpit_in_view = in_view;
      sample.readings = readings;
      sample.cur_boost = readings.boost;
      sample.rev_light = readings.rpm > 9000;
      telemetry->publish(sample);
    }
    benchmark::DoNotOptimize(box);
    benchmark::DoNotOptimize(in_view);
    benchmark::DoNotOptimize(readings);
  }
  state.counters["allocs_per_tick"] =
      benchmark::Counter(static_cast<double>(test::allocations() - allocations_before),
                         benchmark::Counter::kAvgIterations);
}

// The tick with a recording running. `changing`: every tick's picture
// differs from the last one in its bottom row only, the most the recorder's
// comparison can read, so every tick compares the whole capture and copies
// it into a free buffer; between ticks (not timed) the benchmark waits until
// the writer has taken the picture, as at the frame cycle's pace (a PNG
// takes longer to write than a tick). Otherwise the picture stays the same,
// as in a paused game: every tick compares it whole and copies nothing.
void tick_recording(benchmark::State& state, const SceneData& data, bool changing) {
  char scratch[] = "/tmp/velodial-frame-bench-XXXXXX";
  if (::mkdtemp(scratch) == nullptr) {
    state.SkipWithError("cannot make a temporary folder");
    return;
  }
  std::atomic<long> taken{0};
  Recorder::Options options;
  options.before_write = [&taken] { taken.fetch_add(1, std::memory_order_release); };
  long added = 0;
  {
    Recorder recorder(scratch, system_clock(), options);
    recorder.start();
    std::array<Image, 2> captures = {data.capture, data.capture};
    Rgb last = captures[1].pixel(captures[1].width() - 1, captures[1].height() - 1);
    last.r = static_cast<std::uint8_t>(last.r ^ 1);
    captures[1].set_pixel(captures[1].width() - 1, captures[1].height() - 1, last);
    const auto [frame, box] = crop_black_borders_with_coords(data.capture);
    TickVerdict verdict{box, false, read_dashboard(frame, data.layout)};
    // Every buffer has held a capture once before the timing starts: they
    // keep their memory from then on.
    for (int warm = 0; warm < 8; ++warm) {
      recorder.add(captures[static_cast<std::size_t>(warm % 2)], verdict);
      ++added;
      while (taken.load(std::memory_order_acquire) < added) {
        std::this_thread::sleep_for(std::chrono::microseconds(200));
      }
    }
    long allocations = 0;
    long i = 0;
    for (auto _ : state) {
      const long allocations_before = test::allocations_on_this_thread();
      const Image& capture = captures[changing ? static_cast<std::size_t>(i++ % 2) : 0];
      const auto [f, b] = crop_black_borders_with_coords(capture);
      bool in_view = is_in_cockpit_view(f, data.reference_pixels);
      DashboardReadings readings = read_dashboard(f, data.layout);
      recorder.add(capture, verdict);
      benchmark::DoNotOptimize(in_view);
      benchmark::DoNotOptimize(readings);
      allocations += test::allocations_on_this_thread() - allocations_before;
      if (changing) {
        ++added;
        state.PauseTiming();
        while (taken.load(std::memory_order_acquire) < added) {
          std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        state.ResumeTiming();
      }
    }
    state.counters["allocs_per_tick"] =
        benchmark::Counter(static_cast<double>(allocations), benchmark::Counter::kAvgIterations);
    recorder.stop();
  }
  std::error_code ec;
  std::filesystem::remove_all(scratch, ec);
}

void copy_floor(benchmark::State& state, SceneData& data) {
  for (auto _ : state) {
    std::memcpy(data.copy.data(), data.capture.data(), data.capture.size_bytes());
    benchmark::DoNotOptimize(data.copy.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(data.capture.size_bytes()));
}

}  // namespace
}  // namespace velodial

int main(int argc, char** argv) {
  using namespace velodial;
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;

  // Both telemetry streams on, each to a listener of its own.
  Listener outgauge_listener;
  Listener json_listener;
  TelemetryPublisher telemetry(
      SettingsFile::parse("[Telemetry]\noutgauge = " + outgauge_listener.address() +
                              "\njson = " + json_listener.address() + "\n",
                          "velodial.ini"),
      system_clock());

  std::vector<std::shared_ptr<SceneData>> scenes;
  for (const Scene& s : kScenes) {
    auto data = std::make_shared<SceneData>();
    data->capture = make_capture(s);
    data->reference_pixels = make_reference_pixels(data->capture);
    data->layout = make_layout();
    data->copy.resize(data->capture.size_bytes());
    scenes.push_back(data);
    benchmark::RegisterBenchmark((std::string("tick/") + s.name).c_str(),
                                 [data](benchmark::State& st) { tick_work(st, *data); })
        ->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark((std::string("memcpy/") + s.name).c_str(),
                                 [data](benchmark::State& st) { copy_floor(st, *data); })
        ->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark(
        (std::string("tick_telemetry/") + s.name).c_str(),
        [data, &telemetry](benchmark::State& st) { tick_work(st, *data, &telemetry); })
        ->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark((std::string("tick_recording_new_picture/") + s.name).c_str(),
                                 [data](benchmark::State& st) { tick_recording(st, *data, true); })
        ->Unit(benchmark::kMicrosecond)
        ->Iterations(100);
    benchmark::RegisterBenchmark((std::string("tick_recording_same_picture/") + s.name).c_str(),
                                 [data](benchmark::State& st) { tick_recording(st, *data, false); })
        ->Unit(benchmark::kMicrosecond);
  }

  bench::MedianTimesReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();

  bool header = false;
  for (const Scene& s : kScenes) {
    const auto work = reporter.times.find(std::string("tick/") + s.name);
    const auto floor = reporter.times.find(std::string("memcpy/") + s.name);
    if (work == reporter.times.end() || floor == reporter.times.end()) continue;
    if (floor->second.real <= 0 || floor->second.cpu <= 0) continue;
    if (!header) {
      say("");
      say("per-tick work / memcpy of the same capture (medians, microseconds):");
      say("  capture                    work real    floor real   ratio     work cpu    floor cpu  "
          " "
          "ratio   goal");
      header = true;
    }
    const double real_ratio = work->second.real / floor->second.real;
    const double cpu_ratio = work->second.cpu / floor->second.cpu;
    char goal[32] = "(information)";
    if (s.goal > 0) {
      std::snprintf(goal, sizeof goal, "<= %.2f %s", s.goal,
                    real_ratio <= s.goal && cpu_ratio <= s.goal ? "met" : "MISSED");
    }
    char line[200];
    std::snprintf(line, sizeof line, "  %-22s %12.2f %12.2f %7.3f %12.2f %12.2f %7.3f   %s", s.name,
                  work->second.real, floor->second.real, real_ratio, work->second.cpu,
                  floor->second.cpu, cpu_ratio, goal);
    say(line);
  }

  header = false;
  for (const Scene& s : kScenes) {
    const auto off = reporter.times.find(std::string("tick/") + s.name);
    const auto on = reporter.times.find(std::string("tick_telemetry/") + s.name);
    if (off == reporter.times.end() || on == reporter.times.end()) continue;
    if (!header) {
      say("");
      say("per-tick work with the telemetry on (OutGauge + JSON) against off (medians, "
          "microseconds):");
      say("  capture                     off real      on real   extra     off cpu       on cpu"
          "   extra");
      header = true;
    }
    char line[200];
    std::snprintf(line, sizeof line, "  %-22s %12.2f %12.2f %7.2f %12.2f %12.2f %7.2f", s.name,
                  off->second.real, on->second.real, on->second.real - off->second.real,
                  off->second.cpu, on->second.cpu, on->second.cpu - off->second.cpu);
    say(line);
  }
  header = false;
  for (const Scene& s : kScenes) {
    const auto off = reporter.times.find(std::string("tick/") + s.name);
    const auto fresh = reporter.times.find(std::string("tick_recording_new_picture/") + s.name);
    const auto same = reporter.times.find(std::string("tick_recording_same_picture/") + s.name);
    if (off == reporter.times.end() || fresh == reporter.times.end() ||
        same == reporter.times.end()) {
      continue;
    }
    if (!header) {
      say("");
      say("per-tick work with a recording running against none (medians, microseconds, cpu):");
      say("  capture                     off    new picture   extra   same picture   extra");
      header = true;
    }
    char line[200];
    std::snprintf(line, sizeof line, "  %-22s %9.2f %14.2f %7.2f %14.2f %7.2f", s.name,
                  off->second.cpu, fresh->second.cpu, fresh->second.cpu - off->second.cpu,
                  same->second.cpu, same->second.cpu - off->second.cpu);
    say(line);
  }
  return 0;
}
