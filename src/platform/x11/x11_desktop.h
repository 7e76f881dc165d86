#pragma once

// What the desktop says about its windows: the client list, frames, titles,
// frame extents and states, read from the window tree and the properties that
// window managers keep (EWMH and ICCCM). Only questions, never changes.
//
// The frame cycle asks these questions up to 60 times a second, and each
// read is a round trip that wakes the X server. The properties that only the
// manager or the window's own program change are therefore read once and
// kept until the server reports a change (PropertyNotify, DestroyNotify).
// The geometry and mapping of the windows whose structure we follow (the
// game's client and frame) are kept the same way until a structure event;
// any other window's are asked every time.

#include <X11/Xlib.h>

#include <array>
#include <functional>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/window_system.h"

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

  // Reads the events that have arrived on the connection, forgets what they
  // say has changed, and hands each to the observer. The answers below are
  // as fresh as the last call: whoever asks on behalf of the program calls
  // it once first (the window system, at each of its questions).
  void pump_events();
  // The one other party interested in this connection's events (the
  // capture); an empty function removes it.
  void set_event_observer(std::function<void(const XEvent&)> observer);
  // Adds `mask` to the events this connection selects on `window`, keeping
  // what was selected before (XSelectInput replaces the whole mask). False
  // when the window is gone.
  bool select(Window window, long mask);
  // Keeps `window`'s attributes and its origin on the root between questions
  // from now on, forgotten at any structure event of a window followed so.
  // The caller keeps the geometry of the window's frame too: a frame that
  // moves moves its client without telling it. False when the window is
  // gone.
  bool keep_geometry(Window window);

  // Whether a window manager is running now.
  bool manager_alive();
  // The list is the desktop's own, valid until the next call.
  const ClientList& client_list();
  // The window that `window` lies in whose parent is the root: the manager's
  // frame, or the client itself without a manager.
  std::optional<Window> top_level_of(Window window);
  // The title, valid until the next question; empty for a window that is
  // gone.
  const std::string& title_of(Window window);
  // Who shows the client `window`: its WM_CLASS, and the executable of the
  // process its _NET_WM_PID names when that process runs on this machine.
  // Valid until the next question; empty names for a window that is gone.
  const WindowOwner& owner_of(Window window);
  std::optional<Extents> frame_extents(Window client);
  bool minimized(Window client);
  // Whether no manager holds `client` (WM_STATE absent or Withdrawn). Read
  // anew on every call: it is asked only while a window of ours is hidden
  // and wanted again.
  bool withdrawn(Window client);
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
    Atom net_wm_pid;
    Atom net_wm_state;
    Atom net_wm_state_hidden;
    Atom utf8_string;
    Atom wm_state;
  };

  // What is kept about a window whose events we select: the mask, and for
  // one with PropertyChangeMask its values, an empty optional meaning not
  // read yet or changed since.
  struct Watched {
    long mask = 0;
    std::optional<std::string> title;
    std::optional<WindowOwner> owner;
    // _NET_FRAME_EXTENTS' left, right, top and bottom; all zero without one.
    std::optional<std::array<int, 4>> manager_extents;
    std::optional<bool> iconic;  // WM_STATE says minimized
    std::optional<bool> hidden;  // _NET_WM_STATE has _NET_WM_STATE_HIDDEN
    bool geometry = false;       // keep_geometry: the two below may be kept
    std::optional<XWindowAttributes> attributes;
    std::optional<std::pair<int, int>> root_origin;
  };

  Window client_inside(Window top, int depth);
  void note(const XEvent& event);
  void forget_manager();
  // The record of `window` with its properties watched, or nothing when the
  // window is gone (its values are then read afresh, and fail).
  Watched* watched(Window window);
  std::optional<XWindowAttributes> read_attributes(Window window);
  std::optional<std::pair<int, int>> read_translation(Window from, Window to);
  std::string read_title(Window window);
  WindowOwner read_owner(Window window);
  std::array<int, 4> read_manager_extents(Window client);
  bool read_iconic(Window client);
  bool read_hidden(Window client);

  Display* display_;
  Window root_;
  Atoms atoms_{};
  std::function<void(const XEvent&)> observer_;
  std::unordered_map<Window, Watched> watched_;
  // The manager's check window while one runs, None when none does; not
  // known until asked.
  std::optional<Window> manager_check_;
  std::optional<std::vector<Window>> managed_clients_;
  std::optional<std::optional<Window>> active_;
  ClientList listed_;
  std::string no_title_;
  WindowOwner no_owner_;
};

}  // namespace velodial::x11
