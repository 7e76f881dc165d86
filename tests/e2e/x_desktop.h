#pragma once

// The test's own view of the X desktop, through plain Xlib: the window
// manager's client list and active window, window geometry as the server
// knows it, moving, activating and closing windows the way a pager would,
// real key events through XTEST, and the composited screen's pixels.

#include <sys/types.h>

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/image.h"

// Xlib stays out of this header: its macros (None, Status, Bool...) clash
// with Qt's headers, which the tests include too.
struct _XDisplay;

namespace velodial::e2e {

// An X window id, as Xlib's Window.
using Window = unsigned long;
inline constexpr Window kNoWindow = 0;

// A rectangle on the root window.
struct Rect {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
  friend bool operator==(const Rect&, const Rect&) = default;
};
std::string to_string(const Rect& r);

struct FrameExtents {
  int left = 0;
  int right = 0;
  int top = 0;
  int bottom = 0;
};

class XDesktop {
 public:
  // Opens $DISPLAY; throws std::runtime_error without one.
  XDesktop();
  ~XDesktop();
  XDesktop(const XDesktop&) = delete;
  XDesktop& operator=(const XDesktop&) = delete;

  Window root() const { return root_; }

  // The managed client windows (_NET_CLIENT_LIST).
  std::vector<Window> clients();
  std::string title_of(Window w);
  std::optional<pid_t> pid_of(Window w);
  // The first managed client whose title is `title` / whose process is `pid`.
  std::optional<Window> client_titled(const std::string& title);
  std::optional<Window> client_of_pid(pid_t pid);

  // _NET_ACTIVE_WINDOW, kNoWindow when unset.
  Window active_window();
  // Asks the manager to activate (focus and raise) `w`, as a pager does.
  void activate(Window w);
  // Asks the manager to move the client area's top-left corner to (x, y).
  void move_client(Window w, int x, int y);
  // Asks the manager to close `w` (it sends WM_DELETE_WINDOW).
  void close(Window w);
  // Unmaps or maps a client window behind its program's back, as the
  // program itself would: unmapped, the manager lets go of it (it drops out
  // of the client list); mapped again, the manager takes it on anew.
  void unmap(Window w);
  void map(Window w);

  // The client area on the root window, nothing if the window is gone.
  std::optional<Rect> client_rect(Window w);
  bool is_viewable(Window w);
  FrameExtents frame_extents(Window w);

  // Presses or releases a key named by its keysym name ("a", "Control_L").
  void key(const std::string& keysym_name, bool down);
  void tap(const std::string& keysym_name);
  // Presses the keys in order, then releases them in reverse order.
  void chord(const std::vector<std::string>& keysym_names);

  // The pixels of the root window in `r`, as composited on screen.
  Image grab_root(const Rect& r);

  // A plain window of the test's own, titled `title`: returns once the
  // manager has taken it on; throws std::runtime_error when it does not.
  Window create_window(const std::string& title, int width, int height);

  // Counts, from the moment watching starts, every unmapping of `w` and
  // every change of the active window: changes between two samples too.
  struct Watched {
    int unmaps = 0;
    int active_changes = 0;
  };
  void start_watching(Window w);
  Watched stop_watching(Window w);

  unsigned long atom(const char* name);
  void sync();

 private:
  void client_message(Window w, unsigned long type, const long (&data)[5]);

  _XDisplay* display_ = nullptr;
  Window root_ = kNoWindow;
  std::vector<Window> own_windows_;
  std::map<unsigned, std::chrono::steady_clock::time_point> last_release_;
};

}  // namespace velodial::e2e
