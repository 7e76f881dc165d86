// One watch tick that fetches only what it reads (after a pixel of the window
// or the whole window was drawn again), and one after which nothing was
// drawn in the window (it fetches nothing), against one that captures
// the game window whole, through the X server, at the usual window sizes:
// the fetch, the box, the cockpit-view test and the dashboard's readings.
// Needs an X server large enough for the sizes' windows to be mapped:
//
//   scripts/with-x.sh --size 3840x2160 -- velodial_fetch_bench
//     --benchmark_repetitions=5 --benchmark_report_aggregates_only=true
// (one line)

#include <benchmark/benchmark.h>
// clang-format off
#include <X11/Xlib.h>
#include <X11/Xutil.h>
// clang-format on

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "allocation_counter.h"
#include "bench/support/game_window.h"
#include "bench/support/median_times_reporter.h"
#include "core/capture_exchange.h"
#include "core/console.h"
#include "fetch_twin.h"
#include "platform/frame_fetch.h"
#include "platform/platform.h"
#include "platform/window_capture.h"

namespace velodial {
namespace {

struct Size {
  int width, height;
};
constexpr Size kSizes[] = {{640, 400}, {1280, 800}, {1920, 1200}, {2560, 1600}, {3840, 2160}};

Display* display = nullptr;
Platform platform;

// A window showing `scene` (a game picture with the test dashboard).
WindowHandle make_window(Size size, const test::TwinScene& scene) {
  const Window window = bench::map_game_window(display, size.width, size.height);
  const Image picture = test::twin_picture(scene);
  XImage* image = XCreateImage(display, DefaultVisual(display, DefaultScreen(display)),
                               static_cast<unsigned>(DefaultDepth(display, DefaultScreen(display))),
                               ZPixmap, 0, nullptr, static_cast<unsigned>(size.width),
                               static_cast<unsigned>(size.height), 32, 0);
  image->data = static_cast<char*>(
      std::malloc(static_cast<std::size_t>(image->bytes_per_line) * size.height));
  for (int y = 0; y < size.height; ++y) {
    for (int x = 0; x < size.width; ++x) {
      const Rgb c = picture.pixel(x, y);
      XPutPixel(image, x, y, static_cast<unsigned long>(c.r) << 16 | c.g << 8 | c.b);
    }
  }
  GC gc = XCreateGC(display, window, 0, nullptr);
  XPutImage(display, window, gc, image, 0, 0, 0, 0, static_cast<unsigned>(size.width),
            static_cast<unsigned>(size.height));
  XFreeGC(display, gc);
  XDestroyImage(image);
  XSync(display, False);
  return WindowHandle{static_cast<std::uint64_t>(window)};
}

struct Scene {
  Size size;
  const char* kind;
  WindowHandle window;
  DashboardLayout layout = test::twin_layout();
  CockpitPixels reference_pixels = test::twin_reference_pixels();
  unsigned long corner_colour = 0;  // the picture's pixel that draw_in draws
};

// What the tick does with its capture, the same both ways.
void use(const Image& capture, const CropBox& box, const Scene& scene) {
  const NormalizedFrame frame(capture, box);
  bool in_view = is_in_cockpit_view(frame, scene.reference_pixels);
  DashboardReadings readings = read_dashboard(frame, scene.layout);
  benchmark::DoNotOptimize(in_view);
  benchmark::DoNotOptimize(readings);
}

void count_allocations(benchmark::State& state, long before) {
  state.counters["allocs_per_tick"] = benchmark::Counter(
      static_cast<double>(test::allocations() - before), benchmark::Counter::kAvgIterations);
}

void tick_whole(benchmark::State& state, const Scene& scene) {
  CaptureExchange exchange;
  for (int i = 0; i < 3; ++i) {  // every buffer at the window's size
    exchange.renew(
        [&](Image& into) { return capture_window(*platform.windows, scene.window, into); });
  }
  const long before = test::allocations();
  for (auto _ : state) {
    CropBox box;
    const Image* capture = exchange.renew([&](Image& into) {
      if (!capture_window(*platform.windows, scene.window, into)) return false;
      box = find_crop_box(into);
      return true;
    });
    if (capture == nullptr) {
      state.SkipWithError("capture failed");
      break;
    }
    use(*capture, box, scene);
  }
  count_allocations(state, before);
}

// How the window is drawn in before a tick.
enum class Drawing {
  nothing,
  // One pixel of the picture again, as it was: the window was drawn in, and
  // its next tick fetches.
  pixel,
  // The whole window again, as it was, black bars included, as an emulator
  // that redraws its whole window every frame: the tick reads the bars too.
  whole,
};

void draw_in(const Scene& scene, Drawing drawing) {
  const auto window = static_cast<Window>(scene.window.value);
  GC gc = XCreateGC(display, window, 0, nullptr);
  if (drawing == Drawing::pixel) {
    XSetForeground(display, gc, scene.corner_colour);
    XDrawPoint(display, window, gc, scene.size.width / 2, 1);
  } else {
    XCopyArea(display, window, window, gc, 0, 0, static_cast<unsigned>(scene.size.width),
              static_cast<unsigned>(scene.size.height), 0, 0);
  }
  XFreeGC(display, gc);
  XSync(display, False);
}

// The window is drawn in before each tick (outside the timing), so that each
// one fetches; or nothing is drawn and the ticks fetch nothing.
void tick_parts(benchmark::State& state, const Scene& scene, Drawing drawing) {
  CaptureExchange exchange;
  FrameFetch fetch;
  fetch.set_samples(scene.layout, scene.reference_pixels);
  // The clock stands still: no whole capture falls due.
  const auto one = [&](FrameFetch::Fetched& fetched) {
    return exchange.renew([&](Image& into) {
      fetched = fetch.fetch(*platform.windows, scene.window, into, {}, 0, false);
      return fetched.got;
    });
  };
  FrameFetch::Fetched fetched;
  // Every buffer of the exchange gets a whole capture of the window's size
  // first: drawn in, so that no tick finds nothing to fetch.
  for (int i = 0; i < 6; ++i) {
    draw_in(scene, Drawing::pixel);
    one(fetched);
  }
  const long before = test::allocations();
  long wholes = 0;
  long sames = 0;
  long drawing_allocations = 0;  // the drawing's, which are not the tick's
  for (auto _ : state) {
    if (drawing != Drawing::nothing) {
      state.PauseTiming();
      const long drawing_began = test::allocations();
      draw_in(scene, drawing);
      drawing_allocations += test::allocations() - drawing_began;
      state.ResumeTiming();
    }
    const Image* capture = one(fetched);
    if (capture == nullptr) {
      state.SkipWithError("capture failed");
      break;
    }
    if (fetched.got == CaptureExchange::Got::whole) ++wholes;
    if (fetched.got == CaptureExchange::Got::same) ++sames;
    use(*capture, fetched.box, scene);
  }
  count_allocations(state, before + drawing_allocations);
  state.counters["whole_ticks"] = static_cast<double>(wholes);
  // Ticks that fetched nothing: all of them when nothing was drawn; when
  // drawn in, any the server's news of the drawing came too late for.
  state.counters["same_ticks"] = static_cast<double>(sames);
}

std::string size_name(Size s) { return std::to_string(s.width) + "x" + std::to_string(s.height); }

}  // namespace
}  // namespace velodial

int main(int argc, char** argv) {
  using namespace velodial;
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  display = XOpenDisplay(nullptr);
  if (display == nullptr) {
    say_error("velodial_fetch_bench needs an X server (run it under scripts/with-x.sh)");
    return 1;
  }
  platform = open_platform();

  // The picture stretched over the whole window (the emulator's usual
  // way), and a 4:3 picture kept in shape with black bars beside it, whose
  // bars the parts tick fetches and checks in full.
  const char* const kinds[] = {"filled", "pillarbox"};
  std::vector<Scene> scenes;
  scenes.reserve(std::size(kSizes) * std::size(kinds));
  for (const char* kind : kinds) {
    for (const Size size : kSizes) {
      test::TwinScene scene;
      scene.width = size.width;
      scene.height = size.height;
      scene.picture = {0, 0, size.width, size.height};
      if (std::string(kind) == "pillarbox") {
        const int picture_width = size.height * 4 / 3;
        const int bar = (size.width - picture_width) / 2;
        scene.picture = {bar, 0, bar + picture_width, size.height};
      }
      Scene& s = scenes.emplace_back();
      s.size = size;
      s.kind = kind;
      const Rgb corner = test::twin_picture(scene).pixel(size.width / 2, 1);
      s.corner_colour = static_cast<unsigned long>(corner.r) << 16 | corner.g << 8 | corner.b;
      s.window = make_window(size, scene);
      platform.windows->follow(s.window);
    }
  }
  for (const Scene& s : scenes) {
    const std::string name = std::string(s.kind) + "/" + size_name(s.size);
    benchmark::RegisterBenchmark(("tick_whole/" + name).c_str(), [&s](benchmark::State& st) {
      tick_whole(st, s);
    })->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark(("tick_parts/" + name).c_str(), [&s](benchmark::State& st) {
      tick_parts(st, s, Drawing::pixel);
    })->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark(("tick_redrawn/" + name).c_str(), [&s](benchmark::State& st) {
      tick_parts(st, s, Drawing::whole);
    })->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark(("tick_undrawn/" + name).c_str(), [&s](benchmark::State& st) {
      tick_parts(st, s, Drawing::nothing);
    })->Unit(benchmark::kMicrosecond);
  }
  bench::MedianTimesReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();

  say("");
  say("a tick fetching only what it reads (after a pixel or the whole window was drawn), and");
  say("one after nothing was drawn, against one capturing whole (medians, microseconds):");
  say("  window                 whole real   parts real    ratio redrawn real undrawn real"
      "   whole cpu   parts cpu    ratio  redrawn cpu  undrawn cpu");
  for (const Scene& s : scenes) {
    const std::string name = std::string(s.kind) + "/" + size_name(s.size);
    const auto whole = reporter.times.find("tick_whole/" + name);
    const auto parts = reporter.times.find("tick_parts/" + name);
    const auto redrawn = reporter.times.find("tick_redrawn/" + name);
    const auto undrawn = reporter.times.find("tick_undrawn/" + name);
    if (whole == reporter.times.end() || parts == reporter.times.end() ||
        redrawn == reporter.times.end() || undrawn == reporter.times.end()) {
      continue;
    }
    char line[300];
    std::snprintf(line, sizeof line,
                  "  %-20s %12.1f %12.1f %8.3f %12.1f %12.1f %11.1f %11.1f %8.3f %12.1f %12.1f",
                  name.c_str(), whole->second.real, parts->second.real,
                  parts->second.real / whole->second.real, redrawn->second.real,
                  undrawn->second.real, whole->second.cpu, parts->second.cpu,
                  parts->second.cpu / whole->second.cpu, redrawn->second.cpu, undrawn->second.cpu);
    say(line);
  }
  platform = {};
  XCloseDisplay(display);
  return 0;
}
