#pragma once

#include <X11/Xlib.h>
#include <X11/extensions/XShm.h>
#include <xcb/shm.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/window_system.h"
#include "platform/x11/x11_support.h"

namespace velodial::x11 {

// A shared-memory segment attached to the X server. Captures are written by
// the server straight into one, which the capture's image then keeps as its
// pixels (see LentSegment), so no pixel is copied or converted on the way.
// Only the window system's thread talks to the server about a segment; the
// memory itself is let go (shmdt) by whoever drops the last reference.
class SharedSegment {
 public:
  // A segment of at least `bytes`, attached to the server; nothing when the
  // server cannot attach it (a remote display, for one).
  static std::shared_ptr<SharedSegment> create(Display* display, std::size_t bytes);
  ~SharedSegment();
  SharedSegment(const SharedSegment&) = delete;
  SharedSegment& operator=(const SharedSegment&) = delete;

  XShmSegmentInfo* info() { return &info_; }
  std::uint8_t* bytes() { return reinterpret_cast<std::uint8_t*>(info_.shmaddr); }
  std::size_t size() const { return size_; }
  // Server side; on the window system's thread only.
  void detach_from_server(Display* display);

  // Whether an image holds the segment as its pixels. Cleared with release
  // ordering when the image lets go, on whatever thread, and read with
  // acquire ordering before the segment is reused or detached: everything
  // the image's last holder read happens before that.
  std::atomic<bool> lent{false};

 private:
  SharedSegment() = default;
  XShmSegmentInfo info_{};
  std::size_t size_ = 0;
  bool attached_ = false;
};

// The desktop of an X server, with or without a window manager.
//
// Capture reads the window's own pixels even where other windows (our
// overlay above all) cover it: the window's top-level (the manager's frame,
// or the client itself without a manager) is redirected off-screen with the
// Composite extension the first time any question is asked about the window,
// and the client area is read from its named pixmap with XShmGetImage.
// Pixels that were covered before that moment stay black until the window
// repaints them, so the controller asks about the game window as soon as it
// finds it.
class X11WindowSystem : public WindowSystem {
 public:
  // Checks the extensions it needs; nothing and an `error` naming what is
  // missing when the server lacks one.
  static std::unique_ptr<X11WindowSystem> open(DisplayPtr display, std::string& error);
  ~X11WindowSystem() override;

  std::vector<TopLevelWindow> top_level_windows() override;
  bool exists(WindowHandle window) override;
  bool is_visible(WindowHandle window) override;
  bool is_foreground(WindowHandle window) override;
  std::optional<ScreenRect> window_rect(WindowHandle window) override;
  std::optional<ClientSize> client_size(WindowHandle window) override;
  std::optional<int> exact_title_height(WindowHandle window) override;
  bool capture_client(WindowHandle window, Image& into) override;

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
  struct Extents {
    int left = 0;
    int right = 0;
    int top = 0;
    int bottom = 0;
  };
  // What capture keeps about a window between ticks. `stale` is set by every
  // structure event of the client or its top-level (moved, resized, mapped,
  // unmapped, reparented) and makes the next capture look again and name a
  // fresh pixmap: the old one keeps the old size and, after a re-map, the old
  // contents.
  struct Tracked {
    Window client = None;
    Window top = None;
    bool stale = true;
    bool viewable = false;
    Pixmap pixmap = None;
    // The layout of the server's pixels for this window (stride, pixel size,
    // masks); its data pointer is never set.
    XImage* layout = nullptr;
    // Blue, green, red, unused in 32 bits: taken over as it is. Any other
    // layout is converted to RGB.
    bool bgrx = false;
    int offset_x = 0;  // the client area's corner inside the pixmap
    int offset_y = 0;
    int width = 0;  // the client area
    int height = 0;
  };

  X11WindowSystem(DisplayPtr display, const Atoms& atoms);

  bool manager_alive();
  std::optional<Window> top_level_of(Window window);
  Window client_inside(Window top, int depth);
  std::string title_of(Window window);
  std::optional<Extents> frame_extents(Window client);
  bool minimized(Window client);

  Tracked* track(WindowHandle window);
  void forget(Window client);
  void handle_events();
  bool refresh(Tracked& tracked);
  void free_capture_state(Tracked& tracked);
  bool read_pixmap(const Tracked& tracked, Image& into);
  bool get_image(const Tracked& tracked, SharedSegment& segment);
  std::shared_ptr<SharedSegment> new_segment(std::size_t bytes);
  void release_returned_segments();

  DisplayPtr display_;
  Window root_;
  Atoms atoms_;
  // Where layouts other than BGRX are read before their conversion.
  std::shared_ptr<SharedSegment> staging_;
  // Every segment attached to the server, lent to an image or not.
  std::vector<std::shared_ptr<SharedSegment>> segments_;
  std::map<Window, Tracked> tracked_;
};

}  // namespace velodial::x11
