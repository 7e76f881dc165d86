#pragma once

// A top-level window named as the emulator names the game's, mapped and
// exposed, for a benchmark to draw into and capture.

#include <X11/Xlib.h>

namespace velodial::bench {

inline Window map_game_window(Display* display, int width, int height) {
  XSetWindowAttributes attributes{};
  attributes.event_mask = ExposureMask;
  const Window window =
      XCreateWindow(display, DefaultRootWindow(display), 0, 0, static_cast<unsigned>(width),
                    static_cast<unsigned>(height), 0, CopyFromParent, InputOutput, CopyFromParent,
                    CWEventMask, &attributes);
  XStoreName(display, window, "DOSBox INDYCAR");
  XMapRaised(display, window);
  XEvent event;
  XWindowEvent(display, window, ExposureMask, &event);
  return window;
}

}  // namespace velodial::bench
