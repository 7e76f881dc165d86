#pragma once

// The test's own view of the X desktop, through plain Xlib on a connection of
// its own: the window manager's client list and active window, window
// geometry as the server knows it, moving, activating and closing windows the
// way a pager would, real key events through XTEST, and the composited
// screen's pixels. Nothing here goes through the code under test.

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

namespace velodial::test {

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

// What becomes of an X error on the test's connection.
enum class XErrors {
  // Xlib's own handler: the test program ends with the error's description.
  fatal,
  // Windows of other processes come and go while the test looks at them; a
  // request about a window that has just gone is not a failure of the test.
  ignored,
};

class XDesktop {
 public:
  // Opens $DISPLAY; throws std::runtime_error without one. The error handler
  // is the process's: ignoring errors ignores those of every connection.
  explicit XDesktop(XErrors errors = XErrors::fatal);
  ~XDesktop();
  XDesktop(const XDesktop&) = delete;
  XDesktop& operator=(const XDesktop&) = delete;

  // The connection, for a test that speaks Xlib itself.
  _XDisplay* display() const { return display_; }
  Window root() const { return root_; }

  // Whether a window manager (_NET_SUPPORTING_WM_CHECK) and a compositor
  // (the _NET_WM_CM_S<screen> selection, as scripts/lib/x_ready.py sees it)
  // run.
  bool manager_running();
  bool compositor_running();

  // The managed client windows (_NET_CLIENT_LIST).
  std::vector<Window> clients();
  std::string title_of(Window w);
  // Names `w` as its program would (WM_NAME and _NET_WM_NAME).
  void set_title(Window w, const std::string& title);
  std::optional<pid_t> pid_of(Window w);
  // The first managed client whose title is `title` / whose process is `pid`.
  std::optional<Window> client_titled(const std::string& title);
  std::optional<Window> client_of_pid(pid_t pid);

  // _NET_ACTIVE_WINDOW, kNoWindow when unset.
  Window active_window();
  // Asks the manager to activate (focus and raise) `w`, as a pager does.
  void activate(Window w);
  // Gives `w` the keyboard focus, through the manager when one runs, and
  // waits until it has it; false when it did not get it within `timeout`.
  bool focus(Window w, std::chrono::milliseconds timeout = std::chrono::seconds(20));
  // Asks the manager to move the client area's top-left corner to (x, y).
  void move_client(Window w, int x, int y);
  // Asks the manager to close `w` (it sends WM_DELETE_WINDOW).
  void close(Window w);
  // Unmaps or maps a client window behind its program's back, as the
  // program itself would: unmapped, the manager lets go of it (it drops out
  // of the client list); mapped again, the manager takes it on anew.
  void unmap(Window w);
  void map(Window w);
  // Asks the manager to minimize `w`, as the program itself would.
  void minimize(Window w);

  // The client area on the root window, nothing if the window is gone.
  std::optional<Rect> client_rect(Window w);
  bool is_viewable(Window w);
  FrameExtents frame_extents(Window w);
  // What the server and the manager say of `w`, for a failure message: its
  // map state and its frame's, WM_STATE, _NET_WM_STATE, whether it is a
  // managed client, and the active window.
  std::string describe(Window w);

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

  // Waits until a window manager started by the test takes on windows: a
  // probe window mapped now is framed, shown and listed as its client
  // (scripts/lib/x_ready.py, which with-x.sh waits on too). False at the
  // deadline.
  bool wait_for_manager(std::chrono::milliseconds timeout);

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

// On `display`, which has no window manager (so the server applies the size
// at once), resizes the top-level window of process `pid`; false when there
// is none. The resize may be what makes a test end the server: the
// connection is XCB's, which reports a lost server instead of ending the
// test process as Xlib would.
bool resize_top_level_of(const std::string& display, pid_t pid, int width, int height);
// On `display`, without a window manager, destroys the first top-level
// window of process `pid` that is shown; false when none is.
bool destroy_shown_top_level_of(const std::string& display, pid_t pid);

}  // namespace velodial::test
