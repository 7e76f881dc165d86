#pragma once

// What the desktop says about its windows: the client list, frames, titles,
// frame extents and states, read from the window tree and the properties that
// window managers keep (EWMH and ICCCM). Only questions, never changes.

#include <X11/Xlib.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace velodial::x11 {

// How much frame a window manager draws around a client, per side, the
// client's own border included.
struct Extents {
  int left = 0;
  int right = 0;
  int top = 0;
  int bottom = 0;
};

// The top-level clients in the desktop's order.
struct ClientList {
  std::vector<Window> clients;
  // Whether a running manager gave the list; it names only the windows it
  // manages, mapped ones.
  bool from_manager = false;
};

class Desktop {
 public:
  // Interns the atoms it needs; `display` must outlive the desktop.
  explicit Desktop(Display* display);

  Display* display() const { return display_; }
  Window root() const { return root_; }

  // Whether a window manager is running now.
  bool manager_alive();
  ClientList client_list();
  // The window that `window` lies in whose parent is the root: the manager's
  // frame, or the client itself without a manager.
  std::optional<Window> top_level_of(Window window);
  std::string title_of(Window window);
  std::optional<Extents> frame_extents(Window client);
  bool minimized(Window client);
  // The window the manager calls active; nothing without a manager, or while
  // it names none.
  std::optional<Window> active_window();
  // The window that has the input focus, if any.
  std::optional<Window> input_focus();

  std::optional<XWindowAttributes> attributes(Window window);
  // Where `from`'s origin lies in `to`'s coordinates.
  std::optional<std::pair<int, int>> translate(Window from, Window to);

 private:
  struct Atoms {
    Atom net_client_list;
    Atom net_supporting_wm_check;
    Atom net_active_window;
    Atom net_frame_extents;
    Atom net_wm_name;
    Atom net_wm_state;
    Atom net_wm_state_hidden;
    Atom utf8_string;
    Atom wm_state;
  };

  Window client_inside(Window top, int depth);

  Display* display_;
  Window root_;
  Atoms atoms_{};
};

}  // namespace velodial::x11
