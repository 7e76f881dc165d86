// Capture against its floor, in one run, for a DOSBox-sized window and a
// full-screen one. Needs an X server (run under scripts/with-x.sh).

#include <benchmark/benchmark.h>
// clang-format off
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
// clang-format on
#include <sys/ipc.h>
#include <sys/shm.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "bench/support/game_window.h"
#include "bench/support/shm_image.h"
#include "core/image.h"
#include "platform/platform.h"
#include "platform/window_capture.h"

namespace {

using velodial::Image;
using velodial::WindowHandle;

// Times the project's window capture beside a bare shared-memory copy of the same size. main opens
// the platform, then a second X connection on which it creates and paints one window and one
// pixmap per size. capture reads the windows through the platform, while bare_shm_transfer reads
// the pixmaps over the bench's own connection. The benchmark argument is an index shared by
// kSizes, windows and pixmaps, so the three must stay in step, and all must be filled before the
// benchmarks run.
struct Size {
  int width;
  int height;
};
constexpr Size kSizes[] = {{640, 400}, {1920, 1200}};

// The bench's own connection: its windows and the floor's pixmaps.
Display* display = nullptr;
velodial::Platform platform;
WindowHandle windows[2];
Pixmap pixmaps[2];

// A picture that is not all one colour, so nothing can shortcut it.
void paint(Drawable drawable, Size size) {
  GC gc = XCreateGC(display, drawable, 0, nullptr);
  for (int y = 0; y < size.height; y += 16) {
    for (int x = 0; x < size.width; x += 16) {
      // Each 16x16 tile gets its own value: at (16, 16) it is 15632 + 2096 = 17728, or 0x4540. The
      // largest size stays far below the mask.
      XSetForeground(display, gc, static_cast<unsigned long>((x * 977 + y * 131) & 0xFFFFFF));
      XFillRectangle(display, drawable, gc, x, y, 16, 16);
    }
  }
  XFreeGC(display, gc);
}

Window make_window(Size size) {
  const Window window = velodial::bench::map_game_window(display, size.width, size.height);
  paint(window, size);
  XSync(display, False);
  return window;
}

void capture(benchmark::State& state) {
  const int which = static_cast<int>(state.range(0));
  // Kept outside the loop, so every iteration hands the same Image to capture_window.
  Image into;
  for (auto _ : state) {
    if (!velodial::capture_window(*platform.windows, windows[which], into)) {
      state.SkipWithError("capture failed");
      break;
    }
    benchmark::DoNotOptimize(into.data());
  }
  // The product is taken in 64 bits: 1920x1200 is 9,216,000 bytes a capture, which passes the
  // 32-bit int limit at 234 iterations.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * kSizes[which].width *
                          kSizes[which].height * 4);
}

// The floor: the server copies a pixmap of the same size into shared memory
// that the client has attached once, and nothing else.
void bare_shm_transfer(benchmark::State& state) {
  const int which = static_cast<int>(state.range(0));
  const Size size = kSizes[which];
  const int screen = DefaultScreen(display);
  const velodial::bench::ShmImage shm(display, DefaultVisual(display, screen),
                                      DefaultDepth(display, screen), size.width, size.height);
  XImage* const image = shm.get();
  for (auto _ : state) {
    // The call returns only after the server's reply, so each iteration times a complete transfer.
    if (!XShmGetImage(display, pixmaps[which], image, 0, 0, AllPlanes)) {
      state.SkipWithError("XShmGetImage failed");
      break;
    }
    benchmark::DoNotOptimize(image->data);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * size.width * size.height *
                          4);
}

std::string label(int which) {
  return std::to_string(kSizes[which].width) + "x" + std::to_string(kSizes[which].height);
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  try {
    platform = velodial::open_platform();
  } catch (const velodial::StartupError& e) {
    std::fprintf(stderr,
                 "capture bench: no usable X display (%s); run it under scripts/with-x.sh\n",
                 e.what());
    return 1;
  }
  display = XOpenDisplay(nullptr);
  if (display == nullptr) {
    std::fprintf(stderr,
                 "capture bench: cannot open the X display; run it under scripts/with-x.sh\n");
    return 1;
  }
  for (int which = 0; which < 2; ++which) {
    windows[which] = WindowHandle{make_window(kSizes[which])};
    const int screen = DefaultScreen(display);
    // The depth must equal the one bare_shm_transfer gives its image, or XShmGetImage fails with a
    // mismatch.
    pixmaps[which] = XCreatePixmap(display, DefaultRootWindow(display),
                                   static_cast<unsigned>(kSizes[which].width),
                                   static_cast<unsigned>(kSizes[which].height),
                                   static_cast<unsigned>(DefaultDepth(display, screen)));
    paint(pixmaps[which], kSizes[which]);
    // The controller asks about the window as soon as it finds it.
    platform.windows->exists(windows[which]);
  }
  // The last pixmap's painting may still be queued; finishing it here keeps it out of the timings.
  XSync(display, False);
  for (int which = 0; which < 2; ++which) {
    // The index becomes state.range(0) and is appended to the name, as in capture/640x400/0.
    benchmark::RegisterBenchmark(("capture/" + label(which)).c_str(), capture)->Arg(which);
    benchmark::RegisterBenchmark(("floor_xshm/" + label(which)).c_str(), bare_shm_transfer)
        ->Arg(which);
  }
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  // Empties the global while main is still running, rather than leaving it to static destruction.
  platform = {};
  XCloseDisplay(display);
  return 0;
}
