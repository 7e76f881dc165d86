#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/geometry.h"
#include "core/image.h"
#include "core/image_processing.h"

namespace velodial {

// A top-level window of the desktop. The value 0 is never a window.
struct WindowHandle {
  std::uint64_t value = 0;
  friend bool operator==(const WindowHandle&, const WindowHandle&) = default;
};

// A rectangle in screen pixels, right and bottom exclusive.
struct ScreenRect {
  int left = 0;
  int top = 0;
  int right = 0;
  int bottom = 0;
  friend bool operator==(const ScreenRect&, const ScreenRect&) = default;
};

struct ClientSize {
  int width = 0;
  int height = 0;
  friend bool operator==(const ClientSize&, const ClientSize&) = default;
};

struct TopLevelWindow {
  WindowHandle handle;
  std::string title;  // UTF-8
};

// Who shows a window, as far as the desktop tells: the names that say which
// program a window belongs to when its title does not. Empty where unknown.
struct WindowOwner {
  // X11's WM_CLASS, instance and class name joined by a space; Windows has
  // no such name a program chooses.
  std::string window_class;
  // The file name of the program's executable, without its folder.
  std::string program;
};

// The desktop's windows, as far as Velodial needs them. One real backend per
// platform (X11, Win32) is chosen by the build; tests use a scripted one.
// Queries about a window that has gone answer "no" (false or nothing); they
// never fail otherwise.
class WindowSystem {
 public:
  virtual ~WindowSystem() = default;

  // Every top-level window, visible or not, in the system's own order. The
  // list is the backend's own, valid until the next call: the frame cycle
  // asks for it on every tick, and a fresh copy each time would allocate.
  virtual const std::vector<TopLevelWindow>& top_level_windows() = 0;

  // Starts following a window that the program will capture from now on
  // (the game window, once found). A backend that can read a covered window
  // only from the moment it prepared it (X11 with Composite) does so here;
  // the others need nothing. Capturing a window follows it too, late.
  virtual void follow(WindowHandle /*window*/) {}

  // Who shows `window`; empty names for a window that is gone. Valid until
  // the next question. Backends look each window up once and keep the
  // answer: the search asks on every tick until the game is found.
  virtual const WindowOwner& owner_of(WindowHandle window) = 0;

  virtual bool exists(WindowHandle window) = 0;
  virtual bool is_visible(WindowHandle window) = 0;
  virtual bool is_foreground(WindowHandle window) = 0;

  // The outer rectangle (frame included) in screen coordinates.
  virtual std::optional<ScreenRect> window_rect(WindowHandle window) = 0;
  virtual std::optional<ClientSize> client_size(WindowHandle window) = 0;

  // Where the client area's top-left corner lies inside the outer rectangle,
  // when the backend knows it exactly. Without it, the offset is derived from
  // the two rectangles on the assumption that the bottom frame is as thick as
  // the side frames, which holds on Windows.
  virtual std::optional<int> exact_title_height(WindowHandle /*window*/) { return std::nullopt; }

  // Copies the client area's own pixels (not whatever covers them) into
  // `into`, resized to the client size. Returns false when there is nothing
  // to capture: the window is gone, unmapped, minimized or empty.
  virtual bool capture_client(WindowHandle window, Image& into) = 0;
  // Refreshes only the given rectangles of `into`, which already holds a
  // capture of this window at its present size (made by capture_client of
  // this backend); the rest of `into` stays as it was. False, with `into`
  // then to be captured whole, when that cannot be done: the window is gone
  // or its size changed, `into` is not such a capture, or the backend reads
  // this window only whole. Backends without the means always say false.
  virtual bool capture_client_parts(WindowHandle /*window*/, std::span<const PixelRect> /*rects*/,
                                    Image& /*into*/) {
    return false;
  }
  // As capture_client_parts for `rects`; of `where_drawn`, only the parts
  // that the window may have been drawn in since the last capture of it,
  // whole or in parts with a `where_drawn`, are read and looked at: `lit`
  // tells whether any of their pixels is not black (as first_lit sees it).
  // They need not land in `into`; the rest of `where_drawn` holds what the
  // window showed at that last capture. Drawing that the backend learns of
  // only after the fetch began counts as drawn: a doubt means fetching, or
  // false. A call without `where_drawn` leaves the record of drawing as it
  // is. Backends that keep no such record read all of `where_drawn`.
  virtual bool capture_client_drawn_parts(WindowHandle window, std::span<const PixelRect> rects,
                                          std::span<const PixelRect> where_drawn, bool& lit,
                                          Image& into) {
    lit = false;
    if (!capture_client_parts(window, rects, into)) return false;
    if (where_drawn.empty()) return true;
    if (!capture_client_parts(window, where_drawn, into)) return false;
    for (const PixelRect& rect : where_drawn) lit = lit || first_lit(into, rect).has_value();
    return true;
  }
  // Whether `window` still shows every pixel as the last tick's fetch of it
  // read them: nothing was drawn in it since that fetch began, as far as the
  // backend has been told so far, and it was not moved, resized or
  // re-mapped. Asking begins a tick: the next fetch of the window is the one
  // the next question is about. Drawing the backend has not been told of
  // yet (in flight when the tick began) counts for the next tick. Backends
  // that keep no record of drawing always say false.
  virtual bool undrawn_since_last_tick(WindowHandle /*window*/) { return false; }
  // Whether the window manager has let go of one of the program's own
  // windows, hidden earlier, so that it may be shown again. An X11 manager
  // lets go of an unmapped window in its own time (WM_STATE turns Withdrawn
  // or goes), and a window mapped again before that can stay unmapped while
  // the program takes it as shown. Where there is no such hand-over, always.
  virtual bool manager_let_go(WindowHandle /*own_window*/) { return true; }
};

}  // namespace velodial
