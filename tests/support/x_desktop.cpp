/*
 * Drives and inspects an X desktop for tests. XDesktop keeps one Xlib connection: it reads window
 * properties through read_property, sends requests to the window manager through client_message,
 * and syncs so that the server has taken them. The manager acts on them in its own time, which is
 * why focus and create_window poll for the result while move_client, close and minimize do not
 * wait for it. start_watching and stop_watching form a pair around the connection's event queue.
 * The two free functions at the end use short XCB connections of their own.
 */
#include "x_desktop.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <bit>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "child_process.h"

namespace velodial::test {
namespace {

// Returning lets Xlib carry on, where its default handler prints the error and exits. A window can
// vanish between being listed and being asked about, which is such an error.
int ignore_x_errors(Display*, XErrorEvent*) { return 0; }

// EWMH's source indication for pagers and other tools that act for the user, as opposed to 1 for
// an ordinary application.
constexpr long kSourcePager = 2;

// A window property as Xlib hands it over: 32-bit items as longs, 8-bit ones
// as bytes. Empty when the window has none of that type and format.
struct Property {
  // Xlib stores a 32-bit item in an unsigned long, which takes 8 bytes on 64-bit Linux; reading
  // the data as 32-bit integers would give wrong items.
  std::vector<unsigned long> items;
  std::string text;
};

// Xlib counts the length in 32-bit units whatever the format: 1024 allows 1024 items of format 32
// but 4096 bytes of text. Anything beyond is left out.
Property read_property(Display* display, Window w, Atom name, Atom type, int format,
                       long max_items) {
  Atom actual_type = None;
  int actual_format = 0;
  unsigned long count = 0;
  unsigned long after = 0;
  unsigned char* data = nullptr;
  Property property;
  // A missing property is also reported as Success, with format 0, so the format check is what
  // leaves the result empty then. With another type than asked for, the count is 0.
  if (XGetWindowProperty(display, w, name, 0, max_items, False, type, &actual_type, &actual_format,
                         &count, &after, &data) == Success &&
      data != nullptr && actual_format == format) {
    if (format == 32) {
      const auto* items = reinterpret_cast<const unsigned long*>(data);
      property.items.assign(items, items + count);
    } else if (format == 8) {
      property.text.assign(reinterpret_cast<const char*>(data), count);
    }
  }
  // Xlib allocates the data even when the format was not the wanted one, so it is freed on every
  // path.
  if (data != nullptr) XFree(data);
  return property;
}

// scripts/lib/x_ready.py, the one check of the window manager and the
// compositor that scripts/with-x.sh waits on too, asked whether `what` is
// ready on `display` within `within` (0: now); false when it is not.
bool run_x_ready(const std::string& display, const char* what, std::chrono::milliseconds within) {
  // The script takes seconds with a fraction: 1500 ms is passed as 1.5, and the limit becomes 2 +
  // 30 = 32 seconds.
  const double within_s = std::chrono::duration<double>(within).count();
  // Beyond its own limit, the check may take a while to start on a busy
  // machine; past that, it is taken for stuck.
  const auto limit = std::chrono::ceil<std::chrono::seconds>(within) + std::chrono::seconds(30);
  const ProcessResult result =
      run_process(VELODIAL_PYTHON3,
                  {VELODIAL_SOURCE_DIR "/scripts/lib/x_ready.py", what, "--within",
                   std::to_string(within_s), "--display", display},
                  {}, {}, limit);
  return result.exit_status == 0;
}

}  // namespace

std::string to_string(const Rect& r) {
  return "(" + std::to_string(r.x) + ", " + std::to_string(r.y) + ") " + std::to_string(r.width) +
         "x" + std::to_string(r.height);
}

XDesktop::XDesktop(XErrors errors) {
  display_ = XOpenDisplay(nullptr);
  if (display_ == nullptr) throw std::runtime_error("cannot open the X display");
  // Xlib has one error handler for the whole process, so this covers other Xlib connections as
  // well and stays after this object is gone.
  if (errors == XErrors::ignored) XSetErrorHandler(ignore_x_errors);
  root_ = DefaultRootWindow(display_);
}

XDesktop::~XDesktop() {
  for (const Window w : own_windows_) XDestroyWindow(display_, w);
  XCloseDisplay(display_);
}

// False creates the atom when the server does not know the name yet, so setting a property works
// even if no other program has used it.
unsigned long XDesktop::atom(const char* name) { return XInternAtom(display_, name, False); }

// Sends the buffered requests and waits until the server has handled them. False keeps the queued
// events, which stop_watching counts.
void XDesktop::sync() { XSync(display_, False); }

// The window manager maintains this list on the root window; without the property the result is
// empty.
std::vector<Window> XDesktop::clients() {
  const Property list =
      read_property(display_, root_, atom("_NET_CLIENT_LIST"), XA_WINDOW, 32, 4096);
  return {list.items.begin(), list.items.end()};
}

// Prefers the UTF-8 title of EWMH and falls back on the older WM_NAME; empty when the window has
// neither.
std::string XDesktop::title_of(Window w) {
  std::string title =
      read_property(display_, w, atom("_NET_WM_NAME"), atom("UTF8_STRING"), 8, 1024).text;
  if (!title.empty()) return title;
  char* name = nullptr;
  if (XFetchName(display_, w, &name) != 0 && name != nullptr) {
    title = name;
    XFree(name);
  }
  return title;
}

// Writes both the old and the UTF-8 title, since readers such as title_of look at the UTF-8 one
// first and others may know just WM_NAME.
void XDesktop::set_title(Window w, const std::string& title) {
  XStoreName(display_, w, title.c_str());
  XChangeProperty(display_, w, atom("_NET_WM_NAME"), atom("UTF8_STRING"), 8, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(title.data()),
                  static_cast<int>(title.size()));
  sync();
}

// Programs set this property on their own windows, so it can be absent.
std::optional<pid_t> XDesktop::pid_of(Window w) {
  const Property pid = read_property(display_, w, atom("_NET_WM_PID"), XA_CARDINAL, 32, 1);
  if (pid.items.size() != 1) return std::nullopt;
  return static_cast<pid_t>(pid.items[0]);
}

std::optional<Window> XDesktop::client_titled(const std::string& title) {
  for (const Window w : clients()) {
    if (title_of(w) == title) return w;
  }
  return std::nullopt;
}

std::optional<Window> XDesktop::client_of_pid(pid_t pid) {
  for (const Window w : clients()) {
    // An empty optional compares unequal to any pid, so windows without the property are passed
    // over.
    if (pid_of(w) == pid) return w;
  }
  return std::nullopt;
}

Window XDesktop::active_window() {
  const Property active =
      read_property(display_, root_, atom("_NET_ACTIVE_WINDOW"), XA_WINDOW, 32, 1);
  return active.items.size() == 1 ? static_cast<Window>(active.items[0]) : None;
}

// Builds the form EWMH prescribes for requests to the manager: the event names the window
// concerned but is sent to the root, with the masks under which a window manager listens there.
void XDesktop::client_message(Window w, unsigned long type, const long (&data)[5]) {
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = w;
  event.xclient.message_type = type;
  event.xclient.format = 32;
  for (int i = 0; i < 5; ++i) event.xclient.data.l[i] = data[i];
  XSendEvent(display_, root_, False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
  sync();
}

void XDesktop::activate(Window w) {
  // The data are the source, a timestamp and the requestor's own active window, here 0 for none.
  client_message(w, atom("_NET_ACTIVE_WINDOW"), {kSourcePager, CurrentTime, 0, 0, 0});
}

// Asks the manager when there is one, since it decides about the focus, and sets the focus
// directly otherwise. Either way the server is then asked until `w` itself holds the focus; a
// child of `w` holding it does not count. The focus is read at least once, even with a zero
// timeout.
bool XDesktop::focus(Window w, std::chrono::milliseconds timeout) {
  if (manager_running()) {
    activate(w);
  } else {
    XSetInputFocus(display_, w, RevertToParent, CurrentTime);
    sync();
  }
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    Window focused = None;
    int revert = 0;
    XGetInputFocus(display_, &focused, &revert);
    if (focused == w) return true;
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

// Looks just for the property that an EWMH manager puts on the root. wait_for_manager runs the
// script's fuller check instead.
bool XDesktop::manager_running() {
  return read_property(display_, root_, atom("_NET_SUPPORTING_WM_CHECK"), XA_WINDOW, 32, 1)
             .items.size() == 1;
}

bool XDesktop::compositor_running() {
  return run_x_ready(DisplayString(display_), "compositor", std::chrono::seconds(0));
}

void XDesktop::move_client(Window w, int x, int y) {
  // Static gravity: (x, y) is where the client area goes, whatever the frame.
  const long flags = StaticGravity | (1L << 8) | (1L << 9) | (kSourcePager << 12);
  // Bits 0 to 7 hold the gravity, bits 8 and 9 say that x and y are given, and bits 12 to 15 hold
  // the source. With StaticGravity as 10 that is 10 + 256 + 512 + 8192 = 0x230A. The bits for
  // width and height stay clear, so the two zeros are not taken as a size.
  client_message(w, atom("_NET_MOVERESIZE_WINDOW"), {flags, x, y, 0, 0});
}

void XDesktop::close(Window w) {
  // Here the timestamp comes first and the source second, the reverse of _NET_ACTIVE_WINDOW.
  client_message(w, atom("_NET_CLOSE_WINDOW"), {CurrentTime, kSourcePager, 0, 0, 0});
}

void XDesktop::unmap(Window w) {
  XUnmapWindow(display_, w);
  // ICCCM's withdrawal: the real unmap plus a synthetic one to the root.
  XEvent event{};
  // A minimized window is commonly unmapped already, so the real unmap causes no event; the
  // synthetic one still tells the manager that the window is withdrawn.
  event.xunmap.type = UnmapNotify;
  event.xunmap.event = root_;
  event.xunmap.window = w;
  event.xunmap.from_configure = False;
  XSendEvent(display_, root_, False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
  XSync(display_, False);
}

void XDesktop::map(Window w) {
  XMapWindow(display_, w);
  XSync(display_, False);
}

void XDesktop::minimize(Window w) {
  // This is a request to the window manager. The sync ensures that it was sent, not that the
  // window is minimized already.
  XIconifyWindow(display_, w, DefaultScreen(display_));
  XSync(display_, False);
}

std::optional<Rect> XDesktop::client_rect(Window w) {
  XWindowAttributes attributes;
  if (XGetWindowAttributes(display_, w, &attributes) == 0) return std::nullopt;
  int x = 0;
  int y = 0;
  Window child = None;
  // The attributes give a position relative to the parent, which is the frame under a reparenting
  // manager. Translating the window's own (0, 0) yields the client area's place on the screen.
  if (!XTranslateCoordinates(display_, w, root_, 0, 0, &x, &y, &child)) return std::nullopt;
  return Rect{x, y, attributes.width, attributes.height};
}

bool XDesktop::is_viewable(Window w) {
  XWindowAttributes attributes;
  // IsViewable needs the window and all its ancestors to be mapped; a mapped window inside an
  // unmapped frame is not viewable.
  return XGetWindowAttributes(display_, w, &attributes) != 0 && attributes.map_state == IsViewable;
}

// Collects in one line what decides whether a window is seen and active, for failure messages. A
// window that has gone is described as "gone" only when X errors are ignored; the default handler
// would end the process.
std::string XDesktop::describe(Window w) {
  std::ostringstream out;
  out << "window 0x" << std::hex << w << std::dec;
  const auto map_state = [this](Window of) -> std::string {
    XWindowAttributes a;
    if (XGetWindowAttributes(display_, of, &a) == 0) return "gone";
    const char* state = a.map_state == IsViewable     ? "viewable"
                        : a.map_state == IsUnviewable ? "mapped, an ancestor unmapped"
                                                      : "unmapped";
    return std::string(state) + (a.override_redirect ? ", override-redirect" : "") + " at " +
           std::to_string(a.x) + "," + std::to_string(a.y) + " " + std::to_string(a.width) + "x" +
           std::to_string(a.height);
  };
  out << ": " << map_state(w);
  ::Window root_back = 0;
  ::Window parent = 0;
  ::Window* children = nullptr;
  unsigned count = 0;
  // A reparenting manager puts the client window into a frame, so a parent other than the root is
  // taken for the frame. The list of children is not needed but has to be freed.
  if (XQueryTree(display_, w, &root_back, &parent, &children, &count) != 0) {
    if (children != nullptr) XFree(children);
    if (parent != root_)
      out << "; its frame 0x" << std::hex << parent << std::dec << ": " << map_state(parent);
  }
  const Property wm_state = read_property(display_, w, atom("WM_STATE"), atom("WM_STATE"), 32, 2);
  // Indexed by the state number. ICCCM defines 0, 1 and 3, and the "2" keeps Iconic at index 3.
  static const char* const kStates[] = {"Withdrawn", "Normal", "2", "Iconic"};
  out << "; WM_STATE "
      << (wm_state.items.empty()  ? "none"
          : wm_state.items[0] < 4 ? kStates[wm_state.items[0]]
                                  : std::to_string(wm_state.items[0]).c_str());
  const Property net_state = read_property(display_, w, atom("_NET_WM_STATE"), XA_ATOM, 32, 32);
  out << "; _NET_WM_STATE {";
  for (unsigned long a : net_state.items) {
    char* name = XGetAtomName(display_, a);
    out << " " << (name != nullptr ? name : "?");
    if (name != nullptr) XFree(name);
  }
  const std::vector<Window> managed = clients();
  out << " }; " << (std::find(managed.begin(), managed.end(), w) != managed.end() ? "" : "not ")
      << "in the client list; active window 0x" << std::hex << active_window() << std::dec;
  return out.str();
}

FrameExtents XDesktop::frame_extents(Window w) {
  const Property items = read_property(display_, w, atom("_NET_FRAME_EXTENTS"), XA_CARDINAL, 32, 4);
  // The property lists left, right, top and bottom, in this order. Without all four, as when no
  // manager has set it, the result is a default FrameExtents.
  if (items.items.size() != 4) return {};
  const auto& e = items.items;
  return {static_cast<int>(e[0]), static_cast<int>(e[1]), static_cast<int>(e[2]),
          static_cast<int>(e[3])};
}

// Takes a keysym name such as "Control_L" or "s", not a character to type: the key is pressed as
// it is, and a shifted symbol needs its modifier pressed as well.
void XDesktop::key(const std::string& keysym_name, bool down) {
  const KeySym sym = XStringToKeysym(keysym_name.c_str());
  if (sym == NoSymbol) throw std::runtime_error("no keysym named " + keysym_name);
  const KeyCode code = XKeysymToKeycode(display_, sym);
  if (code == 0) throw std::runtime_error("no key code for " + keysym_name);
  // A press right after a release of the same key, in the same millisecond,
  // is taken for the keyboard's auto-repeat by toolkits (Qt among them) and
  // ignored; a hand never types that fast.
  auto& released = last_release_[code];
  // Waits only for what is left of the 20 ms: 15 ms when the key went up 5 ms ago, and not at all
  // once the time has passed.
  if (down) std::this_thread::sleep_until(released + std::chrono::milliseconds(20));
  XTestFakeKeyEvent(display_, code, down ? True : False, CurrentTime);
  sync();
  // Noted after the sync, so the pause counts from a moment when the server had already handled
  // the release.
  if (!down) released = std::chrono::steady_clock::now();
}

void XDesktop::tap(const std::string& keysym_name) { chord({keysym_name}); }

void XDesktop::chord(const std::vector<std::string>& keysym_names) {
  for (const auto& name : keysym_names) key(name, true);
  // Held for a moment, as a hand would: a key watcher that polls the
  // keyboard's state sees it down.
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  // Released in reverse order: {"Control_L", "s"} lets go of s first, so its release still happens
  // with Control held.
  for (auto it = keysym_names.rbegin(); it != keysym_names.rend(); ++it) key(*it, false);
}

Image XDesktop::grab_root(const Rect& r) {
  // The rectangle must lie within the root window. Otherwise the server answers with an error, and
  // with errors ignored the null image leads to the exception below.
  XImage* image = XGetImage(display_, root_, r.x, r.y, static_cast<unsigned>(r.width),
                            static_cast<unsigned>(r.height), AllPlanes, ZPixmap);
  if (image == nullptr) throw std::runtime_error("cannot read the screen at " + to_string(r));
  Image out(r.width, r.height);
  // Cuts one colour out of a pixel by its mask and scales it to 8 bits. Mask 0xF800 has shift 11
  // and 5 bits, so 31 becomes 255 and 16 becomes 16 * 255 / 31 = 131; a 10-bit 1023 is shifted
  // down by 2 to 255.
  const auto channel = [](unsigned long pixel, unsigned long mask) {
    const int shift = std::countr_zero(mask);
    const int bits = std::popcount(mask);
    const unsigned long value = (pixel & mask) >> shift;
    return static_cast<std::uint8_t>(bits >= 8 ? value >> (bits - 8)
                                               : value * 255 / ((1UL << bits) - 1));
  };
  for (int y = 0; y < r.height; ++y) {
    for (int x = 0; x < r.width; ++x) {
      const unsigned long p = XGetPixel(image, x, y);
      out.set_pixel(x, y,
                    {channel(p, image->red_mask), channel(p, image->green_mask),
                     channel(p, image->blue_mask)});
    }
  }
  XDestroyImage(image);
  return out;
}

Window XDesktop::create_window(const std::string& title, int width, int height) {
  const int screen = DefaultScreen(display_);
  const Window w = XCreateSimpleWindow(display_, root_, 0, 0, static_cast<unsigned>(width),
                                       static_cast<unsigned>(height), 0,
                                       BlackPixel(display_, screen), WhitePixel(display_, screen));
  // Recorded before the wait, so the destructor destroys the window even when the manager does not
  // take it on and this throws.
  own_windows_.push_back(w);
  // The title is set before the window is mapped, so the manager finds it there when it takes the
  // window on.
  set_title(w, title);
  XMapWindow(display_, w);
  sync();
  // The manager ignores requests about a window it has not taken on yet:
  // an activation sent too early would be lost, so wait until it lists it.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  for (;;) {
    const std::vector<Window> managed = clients();
    if (std::find(managed.begin(), managed.end(), w) != managed.end()) return w;
    if (std::chrono::steady_clock::now() > deadline) {
      throw std::runtime_error("the window manager did not take on the window " + title);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

bool XDesktop::wait_for_manager(std::chrono::milliseconds timeout) {
  return run_x_ready(DisplayString(display_), "manager", timeout);
}

}  // namespace velodial::test

namespace velodial::test {

// Structure events of `w` bring its unmaps, and property events of the root bring changes of the
// active window. Each XSelectInput replaces what this connection had selected on that window
// before.
void XDesktop::start_watching(Window w) {
  XSelectInput(display_, w, StructureNotifyMask);
  XSelectInput(display_, root_, PropertyChangeMask);
  // Waits for the server, so that events from before this point are in the queue and the loop
  // below can drop them.
  sync();
  // Only what happens from now on counts.
  while (XPending(display_) > 0) {
    XEvent event;
    XNextEvent(display_, &event);
  }
}

XDesktop::Watched XDesktop::stop_watching(Window w) {
  // Brings in events the server has already sent; the loop then reads without blocking, because
  // XPending is checked before each XNextEvent.
  sync();
  const Atom active = atom("_NET_ACTIVE_WINDOW");
  Watched seen;
  while (XPending(display_) > 0) {
    XEvent event;
    XNextEvent(display_, &event);
    if (event.type == UnmapNotify && event.xunmap.window == w) ++seen.unmaps;
    // Counts writes of the property: a manager that sets the same window again counts as a change
    // too.
    if (event.type == PropertyNotify && event.xproperty.atom == active) ++seen.active_changes;
  }
  XSelectInput(display_, w, NoEventMask);
  XSelectInput(display_, root_, NoEventMask);
  sync();
  return seen;
}

namespace {

// XCB hands out replies allocated with malloc, so the owner frees them with std::free; a failed
// request gives a null reply.
template <typename Reply>
using XcbReply = std::unique_ptr<Reply, decltype(&std::free)>;

// The top-level window of process `pid` on `c`, the first viewable one with
// `viewable`; 0 when there is none.
xcb_window_t top_level_of(xcb_connection_t* c, pid_t pid, bool viewable) {
  // Looks at the first screen of the display.
  const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
  constexpr char kPidName[] = "_NET_WM_PID";
  // Asks for the atom without creating it. If no one has used the name on this server, no window
  // can carry the property, and the search ends with 0.
  const XcbReply<xcb_intern_atom_reply_t> pid_atom(
      xcb_intern_atom_reply(c, xcb_intern_atom(c, 1, sizeof kPidName - 1, kPidName), nullptr),
      &std::free);
  // Lists direct children of the root, from the bottom of the stack to the top, so the first match
  // is the lowest one. A client window inside a manager's frame is not among them.
  const XcbReply<xcb_query_tree_reply_t> tree(
      xcb_query_tree_reply(c, xcb_query_tree(c, root), nullptr), &std::free);
  if (!pid_atom || pid_atom->atom == XCB_ATOM_NONE || !tree) return 0;
  const xcb_window_t* children = xcb_query_tree_children(tree.get());
  const int count = xcb_query_tree_children_length(tree.get());
  for (int i = 0; i < count; ++i) {
    const XcbReply<xcb_get_property_reply_t> property(
        xcb_get_property_reply(
            c, xcb_get_property(c, 0, children[i], pid_atom->atom, XCB_ATOM_CARDINAL, 0, 1),
            nullptr),
        &std::free);
    // One 32-bit item is 4 bytes here, since XCB does not widen items to longs as Xlib does. A
    // window that has vanished since the listing gives no reply and is skipped.
    if (!property || property->format != 32 || xcb_get_property_value_length(property.get()) != 4) {
      continue;
    }
    const auto* value = static_cast<const std::uint32_t*>(xcb_get_property_value(property.get()));
    if (*value != static_cast<std::uint32_t>(pid)) continue;
    if (viewable) {
      const XcbReply<xcb_get_window_attributes_reply_t> attributes(
          xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, children[i]), nullptr),
          &std::free);
      if (!attributes || attributes->map_state != XCB_MAP_STATE_VIEWABLE) continue;
    }
    return children[i];
  }
  return 0;
}

// Runs `act` on the top-level window of process `pid` on `display` over a
// connection of XCB's, which reports a lost server instead of ending the
// test process as Xlib would; false when there is no such window.
bool act_on_top_level_of(const std::string& display, pid_t pid, bool viewable,
                         const std::function<void(xcb_connection_t*, xcb_window_t)>& act) {
  xcb_connection_t* c = xcb_connect(display.c_str(), nullptr);
  bool found = false;
  // xcb_connect returns an object even when it fails, so the error is asked for separately, and
  // the disconnect below is due in either case.
  if (xcb_connection_has_error(c) == 0) {
    if (const xcb_window_t window = top_level_of(c, pid, viewable); window != 0) {
      act(c, window);
      // A round trip, so that the server has taken the request before the
      // connection closes; it may be gone before it answers.
      std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
      // Means that a window was found and the request sent; an error from the request itself is
      // not looked at.
      found = true;
    }
  }
  xcb_disconnect(c);
  return found;
}

}  // namespace

bool resize_top_level_of(const std::string& display, pid_t pid, int width, int height) {
  return act_on_top_level_of(display, pid, false, [&](xcb_connection_t* c, xcb_window_t window) {
    // XCB reads the values in the order of the mask's bits, lowest first, and width comes before
    // height.
    const std::uint32_t size[] = {static_cast<std::uint32_t>(width),
                                  static_cast<std::uint32_t>(height)};
    xcb_configure_window(c, window, XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT, size);
  });
}

bool destroy_shown_top_level_of(const std::string& display, pid_t pid) {
  // Asks for a viewable window, so that unmapped ones the process also owns are passed over.
  return act_on_top_level_of(display, pid, true, [](xcb_connection_t* c, xcb_window_t window) {
    xcb_destroy_window(c, window);
  });
}

}  // namespace velodial::test
