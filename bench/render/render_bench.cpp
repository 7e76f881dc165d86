// The cost of one repaint of the default skin into a 1280 x 800 window:
// compose (cockpit, six turned needles, lights, digits, bars, shifter) and
// scale into the window, as the window's paint handler does. Beside it, in
// the same run, the floor: the cockpit picture alone scaled into the same
// window. The goal is a repaint of at most three times the floor. Then what
// the frame cycle repaints of a lap, at window sizes from 640 x 400 to
// 3840 x 2160: its cost and the window pixels it sends.
//
//   build/bench/render/velodial_render_bench
//
// Runs on Qt's offscreen platform; needs no display.

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/overlay/overlay.h"
#include "app/overlay/window_scaling.h"

namespace {

constexpr int kWindowWidth = 1280;
constexpr int kWindowHeight = 800;

velodial::CockpitOverlay* overlay = nullptr;

// The window's paint device: premultiplied ARGB, as a translucent window's.
QImage make_window() {
  QImage window(kWindowWidth, kWindowHeight, QImage::Format_ARGB32_Premultiplied);
  window.fill(Qt::transparent);
  return window;
}

// Values that change on every repaint, as in a race, so every needle is
// turned anew rather than taken from its cache.
void set_moving_values(int k) {
  overlay->setGauges({3000 + (k * 37) % 9500, 20 + (k % 40) * 0.5, 150 + k % 90,
                      40 - (k % 400) * 0.1, k % 240, 1 + k % 6, k % 9 - 1, (k + 3) % 9 - 1,
                      k % 9 - 1, 1 + k % 9});
}

void BM_Repaint(benchmark::State& state) {
  QImage window = make_window();
  int k = 0;
  for (auto _ : state) {
    set_moving_values(k++);
    QPainter painter(&window);
    painter.setRenderHint(QPainter::Antialiasing);
    overlay->render(painter, window.size());
    painter.end();
    benchmark::DoNotOptimize(window.constBits());
  }
}

void BM_Floor_CockpitOnly(benchmark::State& state) {
  QImage window = make_window();
  const QImage cockpit = overlay->skin().image.whole();
  for (auto _ : state) {
    QPainter painter(&window);
    painter.setRenderHint(QPainter::Antialiasing);
    velodial::draw_scaled_to_window(painter, cockpit, window.size());
    painter.end();
    benchmark::DoNotOptimize(window.constBits());
  }
}

// What the frame cycle costs the overlay when only the tachometer moved: the
// changed areas found, composed, scaled and painted into the window as the
// paint handler does. Beside it, a full
// repaint of the same window (everything composed, scaled and copied), and a
// frame cycle where nothing changed.
// Paints what the last repaint request asked for, as the window system would.
void paint_requested(QImage& window) {
  if (overlay->lastRepaintedAreas().empty()) return;
  QPainter painter(&window);
  painter.setCompositionMode(QPainter::CompositionMode_Source);
  for (const QRect& r : overlay->lastRepaintedAreas()) {
    overlay->paintArea(painter, r);
  }
}

void repaint_changed(QImage& window) {
  overlay->repaintChanged();
  paint_requested(window);
}

void BM_RepaintChanged_OneNeedle(benchmark::State& state) {
  QImage window = make_window();
  overlay->setPositionAndSize(0, 0, kWindowWidth, kWindowHeight);
  overlay->show();
  set_moving_values(0);
  repaint_changed(window);
  int k = 0;
  for (auto _ : state) {
    velodial::ShownValues values = overlay->shownValues();
    values.rpm = 3000 + (k++ * 37) % 5000;  // below the rev light
    overlay->setGauges(values);             // asks for the repaint itself
    paint_requested(window);
    benchmark::DoNotOptimize(window.constBits());
  }
  overlay->hide();
}

void BM_RepaintChanged_Nothing(benchmark::State& state) {
  QImage window = make_window();
  overlay->setPositionAndSize(0, 0, kWindowWidth, kWindowHeight);
  overlay->show();
  set_moving_values(0);
  repaint_changed(window);
  for (auto _ : state) {
    repaint_changed(window);
    if (!overlay->lastRepaintedAreas().empty()) state.SkipWithError("repainted with no change");
    benchmark::DoNotOptimize(window.constBits());
  }
  overlay->hide();
}

// A lap as the frame cycle sees it at 60 Hz: every dial moves a little on
// every frame (the engine speed most, the fuel by a hundredth now and then),
// the speed's digits count, the bars and the gear change now and then. Per
// frame: the changed areas found, composed, scaled and painted into a
// window of the size given, and how many window pixels and rectangles the
// window system is sent.
void BM_Driving(benchmark::State& state) {
  const QSize size(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
  QImage window(size, QImage::Format_ARGB32_Premultiplied);
  window.fill(Qt::transparent);
  overlay->setPositionAndSize(0, 0, size.width(), size.height());
  overlay->show();
  const auto lap = [](int frame) {
    const double t = frame / 60.0;
    const double pace = 0.5 + 0.5 * std::sin(t * 0.9);
    velodial::ShownValues v;
    v.rpm = static_cast<int>(4000 + 5500 * pace);
    v.boost = 12 + 30 * pace;
    v.temp = static_cast<int>(185 + 10 * std::sin(t * 0.05));
    v.fuel = 30 - std::floor(t * 20) / 100;
    v.mph = static_cast<int>(60 + 150 * pace);
    v.gear = 1 + static_cast<int>(pace * 5.99);
    v.f_rollbar = static_cast<int>(3.5 + 3.5 * std::sin(t * 1.3));
    v.r_rollbar = static_cast<int>(3.5 + 3.5 * std::sin(t * 1.1));
    v.brake = 3;
    v.boost_knob = 5;
    return v;
  };
  int frame = 0;
  overlay->setGauges(lap(frame++));
  paint_requested(window);
  double pixels = 0;
  double rects = 0;
  for (auto _ : state) {
    overlay->setGauges(lap(frame++));
    paint_requested(window);
    for (const QRect& r : overlay->lastRepaintedAreas()) {
      pixels += static_cast<double>(r.width()) * r.height();
    }
    rects += static_cast<double>(overlay->lastRepaintedAreas().size());
    benchmark::DoNotOptimize(window.constBits());
  }
  state.counters["px/frame"] = benchmark::Counter(pixels, benchmark::Counter::kAvgIterations);
  state.counters["rects/frame"] = benchmark::Counter(rects, benchmark::Counter::kAvgIterations);
  state.counters["of_window"] =
      benchmark::Counter(pixels / (static_cast<double>(size.width()) * size.height()),
                         benchmark::Counter::kAvgIterations);
  overlay->hide();
}

BENCHMARK(BM_Repaint)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Driving)
    ->Args({640, 400})
    ->Args({1280, 800})
    ->Args({1920, 1200})
    ->Args({2560, 1600})
    ->Args({3840, 2160})
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RepaintChanged_OneNeedle)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RepaintChanged_Nothing)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Floor_CockpitOnly)->Unit(benchmark::kMicrosecond);

// Prints the runs as usual and remembers each one's time, preferring the
// median when repetitions are asked for.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      const std::string name = run.run_name.function_name;
      if (run.run_type == Run::RT_Aggregate) {
        if (run.aggregate_name == "median") {
          medians_[name] = {run.GetAdjustedRealTime(), run.GetAdjustedCPUTime()};
        }
      } else {
        times_[name] = {run.GetAdjustedRealTime(), run.GetAdjustedCPUTime()};
      }
    }
    ConsoleReporter::ReportRuns(runs);
  }

  struct Times {
    double real = 0;
    double cpu = 0;
  };

  Times time(const std::string& name) const {
    const auto m = medians_.find(name);
    if (m != medians_.end()) return m->second;
    const auto t = times_.find(name);
    return t != times_.end() ? t->second : Times{};
  }

 private:
  std::map<std::string, Times> times_;
  std::map<std::string, Times> medians_;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  std::vector<char*> qt_args{argv[0], const_cast<char*>("-platform"),
                             const_cast<char*>("offscreen")};
  int qt_argc = static_cast<int>(qt_args.size());
  QApplication app(qt_argc, qt_args.data());

  auto window = std::make_unique<velodial::CockpitOverlay>(VELODIAL_CONFIG_DIR);
  overlay = window.get();
  std::printf("cockpit picture %d x %d, window %d x %d\n", overlay->skin().image.width(),
              overlay->skin().image.height(), kWindowWidth, kWindowHeight);

  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();

  const auto repaint = reporter.time("BM_Repaint");
  const auto floor = reporter.time("BM_Floor_CockpitOnly");
  if (floor.real > 0 && floor.cpu > 0) {
    // On a busy machine the wall-clock times also count waiting for a core;
    // the CPU-time ratio shows the work alone.
    std::printf("repaint / floor: %.2f by wall-clock time, %.2f by CPU time (goal: at most 3)\n",
                repaint.real / floor.real, repaint.cpu / floor.cpu);
  }
  const auto one = reporter.time("BM_RepaintChanged_OneNeedle");
  const auto nothing = reporter.time("BM_RepaintChanged_Nothing");
  if (repaint.cpu > 0) {
    std::printf(
        "one needle moved / full repaint: %.3f by CPU time (goal: at most 0.25); "
        "nothing changed: %.2f us, no repaint\n",
        one.cpu / repaint.cpu, nothing.cpu);
  }
  return 0;
}
