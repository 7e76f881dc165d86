// velodial_floor_transfer: the floor of a frame cycle, for the whole-process
// benchmark. Once per tick it copies a window's client area out of its
// composite pixmap into shared memory with one XShmGetImage, and does nothing
// else. Ticks follow absolute deadlines without catching up, like Qt's timer.
//
//   velodial_floor_transfer WINDOW_ID LOOP_MS COUNTER_FILE
//
// Runs until it is ended by a signal; COUNTER_FILE holds the number of
// transfers made so far (see tick_counter.h).

// clang-format off
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <X11/extensions/Xcomposite.h>
// clang-format on
#include <sys/ipc.h>
#include <sys/shm.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "bench/support/shm_image.h"
#include "tick_counter.h"

namespace {

int fail(const std::string& message) {
  std::fprintf(stderr, "velodial_floor_transfer: %s\n", message.c_str());
  return 1;
}

Window top_level_of(Display* display, Window window) {
  for (;;) {
    Window root = None;
    Window parent = None;
    Window* children = nullptr;
    unsigned int count = 0;
    if (XQueryTree(display, window, &root, &parent, &children, &count) == 0) return None;
    if (children != nullptr) XFree(children);
    if (parent == root || parent == None) return window;
    window = parent;
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) return fail("usage: velodial_floor_transfer WINDOW_ID LOOP_MS COUNTER_FILE");
  const Window client = std::strtoul(argv[1], nullptr, 0);
  const int loop_ms = std::atoi(argv[2]);
  velodial::bench::TickCounter counter(argv[3]);
  if (!counter.ok()) return fail(std::string("cannot open ") + argv[3]);

  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) return fail("no X display");
  int event_base = 0;
  int error_base = 0;
  if (!XCompositeQueryExtension(display, &event_base, &error_base) ||
      !XShmQueryExtension(display)) {
    return fail("the X server lacks Composite or MIT-SHM");
  }
  const Window top = top_level_of(display, client);
  if (top == None) return fail("no such window");
  XCompositeRedirectWindow(display, top, CompositeRedirectAutomatic);
  XWindowAttributes client_attributes;
  XWindowAttributes top_attributes;
  XGetWindowAttributes(display, client, &client_attributes);
  XGetWindowAttributes(display, top, &top_attributes);
  int x = 0;
  int y = 0;
  Window child = None;
  if (top != client) XTranslateCoordinates(display, client, top, 0, 0, &x, &y, &child);
  x += top_attributes.border_width;
  y += top_attributes.border_width;
  const Pixmap pixmap = XCompositeNameWindowPixmap(display, top);

  const velodial::bench::ShmImage shm(display, top_attributes.visual, top_attributes.depth,
                                      client_attributes.width, client_attributes.height);
  XImage* const image = shm.get();
  if (image == nullptr) return fail("XShmCreateImage failed");

  using clock = std::chrono::steady_clock;
  const auto period = std::chrono::milliseconds(loop_ms);
  auto deadline = clock::now();
  for (;;) {
    if (!XShmGetImage(display, pixmap, image, x, y, AllPlanes)) return fail("XShmGetImage failed");
    counter.add();
    deadline += period;
    const auto now = clock::now();
    if (deadline < now) deadline = now;  // late: no catching up
    std::this_thread::sleep_until(deadline);
  }
}
