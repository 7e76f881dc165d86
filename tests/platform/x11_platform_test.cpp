// The X11 backend on a real X server (Xvfb), with and without a window
// manager. The windows are made by the test with plain Xlib on a connection
// of its own, so nothing here goes through the code under test to check it.

// Google Test first: Xlib's macros (None, Bool) would break its headers.
#include <gtest/gtest.h>
// clang-format off
#include <X11/Xlib.h>
#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
// clang-format on

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "core/image.h"
#include "core/key_names.h"
#include "platform/platform.h"
#include "platform/window_capture.h"
#include "platform/x11/x11_keyboard.h"

namespace velodial {
namespace {

// What the run was started with (with-x.sh --wm / --compositor).
bool expect_manager = false;
bool expect_compositor = false;

using namespace std::chrono_literals;

// Polls `done` until it holds or the deadline passes. The deadline is
// generous: other builds and tests may keep every core busy, and a passing
// test never waits for it.
bool eventually(const std::function<bool()>& done, std::chrono::milliseconds timeout = 20s) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    if (done()) return true;
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(5ms);
  }
}

Image test_picture(int width, int height, int seed) {
  Image picture(width, height);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      picture.set_pixel(
          x, y,
          {static_cast<std::uint8_t>((x * 7) ^ (y + seed)), static_cast<std::uint8_t>(y * 3 + seed),
           static_cast<std::uint8_t>((x + y) * 5 + seed * 11)});
    }
  }
  return picture;
}

// Where two pictures first differ, for a readable failure.
std::string difference(const Image& got, const Image& want) {
  if (got.width() != want.width() || got.height() != want.height()) {
    std::ostringstream text;
    text << "size " << got.width() << "x" << got.height() << " instead of " << want.width() << "x"
         << want.height();
    return text.str();
  }
  for (int y = 0; y < want.height(); ++y) {
    for (int x = 0; x < want.width(); ++x) {
      if (got.pixel(x, y) != want.pixel(x, y)) {
        const Rgb g = got.pixel(x, y);
        const Rgb w = want.pixel(x, y);
        std::ostringstream text;
        text << "pixel (" << x << ", " << y << ") is " << int(g.r) << "," << int(g.g) << ","
             << int(g.b) << " instead of " << int(w.r) << "," << int(w.g) << "," << int(w.b);
        return text.str();
      }
    }
  }
  return {};
}

// The test's own connection and the windows it makes.
class TestDisplay {
 public:
  TestDisplay() : display_(XOpenDisplay(nullptr)) {}
  ~TestDisplay() {
    if (display_ != nullptr) XCloseDisplay(display_);
  }
  Display* get() const { return display_; }
  Window root() const { return DefaultRootWindow(display_); }
  Atom atom(const char* name) const { return XInternAtom(display_, name, False); }

 private:
  Display* display_;
};

struct WindowOptions {
  std::string title;          // set as _NET_WM_NAME (UTF-8) and WM_NAME
  bool only_wm_name = false;  // set WM_NAME alone, as Latin-1 STRING
  int x = 100;
  int y = 80;
  int width = 320;
  int height = 200;
  bool override_redirect = false;
  bool translucent = false;  // a 32-bit visual with half alpha
  long events = ExposureMask | StructureNotifyMask;
};

class TestWindow {
 public:
  TestWindow(TestDisplay& display, const WindowOptions& options)
      : display_(display), options_(options) {
    Display* d = display.get();
    XSetWindowAttributes attributes{};
    unsigned long mask = CWBackPixel | CWBorderPixel | CWOverrideRedirect | CWEventMask;
    attributes.override_redirect = options.override_redirect ? True : False;
    attributes.event_mask = options.events;
    attributes.border_pixel = 0;
    Visual* visual = DefaultVisual(d, DefaultScreen(d));
    int depth = DefaultDepth(d, DefaultScreen(d));
    if (options.translucent) {
      XVisualInfo info;
      if (XMatchVisualInfo(d, DefaultScreen(d), 32, TrueColor, &info) == 0) {
        ADD_FAILURE() << "no 32-bit visual";
      } else {
        visual = info.visual;
        depth = 32;
        colormap_ = XCreateColormap(d, display.root(), visual, AllocNone);
        attributes.colormap = colormap_;
        mask |= CWColormap;
      }
      attributes.background_pixel = 0x80800080;  // magenta at half alpha, premultiplied
    } else {
      attributes.background_pixel = 0x000000;
    }
    id_ = XCreateWindow(d, display.root(), options.x, options.y,
                        static_cast<unsigned>(options.width), static_cast<unsigned>(options.height),
                        0, depth, InputOutput, visual, mask, &attributes);
    // Ask the manager to keep the position we chose.
    XSizeHints hints{};
    hints.flags = USPosition | PPosition;
    hints.x = options.x;
    hints.y = options.y;
    XSetWMNormalHints(d, id_, &hints);
    if (options.only_wm_name) {
      XChangeProperty(d, id_, XA_WM_NAME, XA_STRING, 8, PropModeReplace,
                      reinterpret_cast<const unsigned char*>(options.title.data()),
                      static_cast<int>(options.title.size()));
    } else {
      set_title(options.title);
    }
    XSync(d, False);
  }
  ~TestWindow() {
    if (id_ != None) XDestroyWindow(display_.get(), id_);
    if (colormap_ != None) XFreeColormap(display_.get(), colormap_);
    XSync(display_.get(), False);
  }
  TestWindow(const TestWindow&) = delete;
  TestWindow& operator=(const TestWindow&) = delete;

  Window id() const { return id_; }
  WindowHandle handle() const { return WindowHandle{id_}; }

  void set_title(const std::string& title) {
    Display* d = display_.get();
    XChangeProperty(d, id_, display_.atom("_NET_WM_NAME"), display_.atom("UTF8_STRING"), 8,
                    PropModeReplace, reinterpret_cast<const unsigned char*>(title.data()),
                    static_cast<int>(title.size()));
    XStoreName(d, id_, title.c_str());
    XSync(d, False);
  }

  // Maps the window and waits until it is mapped and, unless the manager
  // may put it under other windows, until it can be drawn on.
  void show(bool exposed = true) {
    XMapRaised(display_.get(), id_);
    XSync(display_.get(), False);
    // A busy openbox can leave a map request waiting until some other event
    // reaches it; a root property touched now and then is such an event.
    Display* d = display_.get();
    const Window root = DefaultRootWindow(d);
    const Atom nudge = display_.atom("_VELODIAL_TEST_NUDGE");
    auto last_nudge = std::chrono::steady_clock::now();
    XEvent event;
    const bool mapped = eventually([&] {
      if (XCheckTypedWindowEvent(d, id_, MapNotify, &event) == True) return true;
      if (std::chrono::steady_clock::now() - last_nudge > std::chrono::milliseconds(50)) {
        last_nudge = std::chrono::steady_clock::now();
        const unsigned char value = 1;
        XChangeProperty(d, root, nudge, XA_CARDINAL, 8, PropModeReplace, &value, 1);
        XFlush(d);
      }
      return false;
    });
    XDeleteProperty(d, root, nudge);
    XSync(d, False);
    ASSERT_TRUE(mapped) << "the window was never mapped";
    if (exposed) {
      ASSERT_TRUE(wait_for(Expose)) << "the window was never exposed";
    }
  }
  void hide() {
    XUnmapWindow(display_.get(), id_);
    XSync(display_.get(), False);
  }

  // Waits for an event of the given type on this window; drops others of it.
  bool wait_for(int type, XEvent* out = nullptr) {
    XEvent event;
    const bool seen = eventually(
        [&] { return XCheckTypedWindowEvent(display_.get(), id_, type, &event) == True; });
    if (seen && out != nullptr) *out = event;
    return seen;
  }

  void paint(const Image& picture) {
    Display* d = display_.get();
    XImage* image = XCreateImage(d, DefaultVisual(d, DefaultScreen(d)),
                                 static_cast<unsigned>(DefaultDepth(d, DefaultScreen(d))), ZPixmap,
                                 0, nullptr, static_cast<unsigned>(picture.width()),
                                 static_cast<unsigned>(picture.height()), 32, 0);
    image->data = static_cast<char*>(
        std::malloc(static_cast<std::size_t>(image->bytes_per_line) * picture.height()));
    for (int y = 0; y < picture.height(); ++y) {
      for (int x = 0; x < picture.width(); ++x) {
        const Rgb c = picture.pixel(x, y);
        XPutPixel(image, x, y, (unsigned long)c.r << 16 | (unsigned long)c.g << 8 | c.b);
      }
    }
    GC gc = XCreateGC(d, id_, 0, nullptr);
    XPutImage(d, id_, gc, image, 0, 0, 0, 0, static_cast<unsigned>(picture.width()),
              static_cast<unsigned>(picture.height()));
    XFreeGC(d, gc);
    XDestroyImage(image);
    XSync(d, False);
  }

  // The client area's corner in root coordinates.
  std::pair<int, int> root_origin() const {
    int x = 0;
    int y = 0;
    Window child = None;
    XTranslateCoordinates(display_.get(), id_, display_.root(), 0, 0, &x, &y, &child);
    return {x, y};
  }

  // The window's ancestor that is a child of the root: the manager's frame,
  // or the window itself.
  Window top_level() const {
    Window window = id_;
    for (;;) {
      Window root = None;
      Window parent = None;
      Window* children = nullptr;
      unsigned int count = 0;
      XQueryTree(display_.get(), window, &root, &parent, &children, &count);
      if (children != nullptr) XFree(children);
      if (parent == root) return window;
      window = parent;
    }
  }

  // The window as it shows on the screen right now (the test's own plain
  // XGetImage of the root window: whatever covers the window shows).
  Image on_screen() const {
    const auto [x, y] = root_origin();
    XWindowAttributes attributes;
    XGetWindowAttributes(display_.get(), id_, &attributes);
    XImage* image =
        XGetImage(display_.get(), display_.root(), x, y, static_cast<unsigned>(attributes.width),
                  static_cast<unsigned>(attributes.height), AllPlanes, ZPixmap);
    Image picture(attributes.width, attributes.height);
    for (int row = 0; row < attributes.height; ++row) {
      for (int col = 0; col < attributes.width; ++col) {
        const unsigned long p = XGetPixel(image, col, row);
        picture.set_pixel(col, row,
                          {static_cast<std::uint8_t>(p >> 16), static_cast<std::uint8_t>(p >> 8),
                           static_cast<std::uint8_t>(p)});
      }
    }
    XDestroyImage(image);
    return picture;
  }

 private:
  TestDisplay& display_;
  WindowOptions options_;
  Window id_ = None;
  Colormap colormap_ = None;
};

class X11Platform : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(display.get(), nullptr) << "no X display";
    std::string error;
    platform = open_platform(error);
    ASSERT_TRUE(platform.windows && platform.keyboard) << error;
    EXPECT_TRUE(error.empty()) << error;
  }

  bool manager_running() {
    Display* d = display.get();
    Atom type = None;
    int format = 0;
    unsigned long count = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    XGetWindowProperty(d, display.root(), display.atom("_NET_SUPPORTING_WM_CHECK"), 0, 1, False,
                       XA_WINDOW, &type, &format, &count, &after, &data);
    if (data != nullptr) XFree(data);
    return count == 1;
  }

  // Gives the window the keyboard focus, through the manager when there is
  // one, and waits until it has it.
  void focus(const TestWindow& window) {
    Display* d = display.get();
    if (expect_manager) {
      XEvent event{};
      event.xclient.type = ClientMessage;
      event.xclient.window = window.id();
      event.xclient.message_type = display.atom("_NET_ACTIVE_WINDOW");
      event.xclient.format = 32;
      event.xclient.data.l[0] = 2;  // from a pager: always honoured
      event.xclient.data.l[1] = CurrentTime;
      XSendEvent(d, display.root(), False, SubstructureRedirectMask | SubstructureNotifyMask,
                 &event);
    } else {
      XSetInputFocus(d, window.id(), RevertToParent, CurrentTime);
    }
    XSync(d, False);
    ASSERT_TRUE(eventually([&] {
      Window focused = None;
      int revert = 0;
      XGetInputFocus(d, &focused, &revert);
      return focused == window.id();
    })) << "the window never got the focus";
  }

  // Waits until the backend finds this window as the game's.
  bool found_as_game(const TestWindow& window) {
    return eventually([&] { return find_dosbox_window(*platform.windows) == window.handle(); });
  }

  // One connection for the whole run: window ids are never reused, so the
  // manager cannot mistake a new test window for one a test just destroyed.
  static TestDisplay& shared_display() {
    static TestDisplay display;
    return display;
  }

  TestDisplay& display = shared_display();
  Platform platform;
};

TEST_F(X11Platform, RunsInTheSetUpItWasStartedFor) {
  EXPECT_EQ(manager_running(), expect_manager);
  const Window compositor = XGetSelectionOwner(display.get(), display.atom("_NET_WM_CM_S0"));
  EXPECT_EQ(compositor != None, expect_compositor);
}

TEST_F(X11Platform, FindsTheGameWindowByItsTitle) {
  TestWindow emulator(display, {.title = "DOSBox 0.74-3, Cpu speed: 3000 cycles"});
  TestWindow notes(display, {.title = "IndyCar setups.txt - editor"});
  TestWindow unicode(display, {.title = "Überholen ✓ dosbox"});
  TestWindow latin1(display, {.title = "Caf\xe9 indycar", .only_wm_name = true});
  // A manager may stack a window it does not focus below the others, so
  // these are not waited on to be exposed.
  for (TestWindow* w : {&emulator, &notes, &unicode, &latin1}) {
    ASSERT_NO_FATAL_FAILURE(w->show(false));
  }

  // Every window is listed with its title, read from _NET_WM_NAME or else
  // WM_NAME; none holds both words.
  ASSERT_TRUE(eventually([&] {
    int seen = 0;
    for (const TopLevelWindow& w : platform.windows->top_level_windows()) {
      if (w.handle == emulator.handle() && w.title == "DOSBox 0.74-3, Cpu speed: 3000 cycles")
        ++seen;
      if (w.handle == notes.handle() && w.title == "IndyCar setups.txt - editor") ++seen;
      if (w.handle == unicode.handle() && w.title == "Überholen ✓ dosbox") ++seen;
      if (w.handle == latin1.handle() && w.title == "Café indycar") ++seen;
    }
    return seen == 4;
  })) << "not every test window was listed with its title";
  EXPECT_FALSE(find_dosbox_window(*platform.windows).has_value());

  // Hidden windows count too: the title alone decides.
  TestWindow game(display, {.title = "DOSBox 0.74-3, Program: INDYCAR"});
  ASSERT_NO_FATAL_FAILURE(game.show(false));
  ASSERT_TRUE(found_as_game(game));
  game.hide();
  if (!expect_manager) {
    // Without a manager an unmapped window is still a child of the root.
    EXPECT_EQ(find_dosbox_window(*platform.windows), game.handle());
  }

  // A title that changes to hold both words makes a window the game's.
  game.set_title("nothing to see");
  notes.set_title("indycar in dosbox");
  EXPECT_TRUE(found_as_game(notes));
}

TEST_F(X11Platform, MeasuresTheFrameAndTheClientArea) {
  TestWindow game(display,
                  {.title = "DOSBox INDYCAR", .x = 120, .y = 90, .width = 640, .height = 400});
  ASSERT_NO_FATAL_FAILURE(game.show());
  ASSERT_TRUE(found_as_game(game));
  WindowSystem& windows = *platform.windows;

  // The manager sets its extents after it framed the window.
  ASSERT_TRUE(eventually([&] {
    const auto rect = windows.window_rect(game.handle());
    return rect && (!expect_manager || rect->top < game.root_origin().second);
  }));
  const ScreenRect outer = *windows.window_rect(game.handle());
  const auto [client_x, client_y] = game.root_origin();
  EXPECT_EQ(windows.client_size(game.handle()), (ClientSize{640, 400}));

  if (expect_manager) {
    // The outer rectangle is the manager's frame window, measured here on
    // our own.
    Window root = None;
    int x = 0;
    int y = 0;
    unsigned width = 0;
    unsigned height = 0;
    unsigned border = 0;
    unsigned depth = 0;
    XGetGeometry(display.get(), game.top_level(), &root, &x, &y, &width, &height, &border, &depth);
    EXPECT_NE(game.top_level(), game.id());
    EXPECT_EQ(outer, (ScreenRect{x, y, x + static_cast<int>(width + 2 * border),
                                 y + static_cast<int>(height + 2 * border)}));
  } else {
    EXPECT_EQ(outer, (ScreenRect{120, 90, 760, 490}));
  }

  // The title height is exactly where the client area starts, even where the
  // bottom frame is thicker than the sides (openbox: 1, 20 and 5).
  const FrameGeometry geometry = frame_geometry(outer, *windows.client_size(game.handle()));
  EXPECT_EQ(geometry.border, client_x - outer.left);
  EXPECT_EQ(get_title_bar_height(windows, game.handle()), client_y - outer.top);
  if (expect_manager) {
    EXPECT_GT(client_y - outer.top, 0);
    EXPECT_GT(outer.bottom - (client_y + 400), geometry.border)
        << "the bottom frame is expected thicker than the side frames under openbox";
  } else {
    EXPECT_EQ(geometry.border, 0);
    EXPECT_EQ(get_title_bar_height(windows, game.handle()), 0);
  }

  // A resize is seen at once.
  XResizeWindow(display.get(), game.id(), 500, 300);
  XSync(display.get(), False);
  EXPECT_TRUE(eventually([&] {
    return windows.client_size(game.handle()) == ClientSize{500, 300};
  }));
}

TEST_F(X11Platform, CapturesTheWindowsOwnPixelsEvenWhenCovered) {
  TestWindow game(display, {.title = "DOSBox INDYCAR", .width = 320, .height = 200});
  ASSERT_NO_FATAL_FAILURE(game.show());
  const Image picture = test_picture(320, 200, 1);
  game.paint(picture);

  // Found by the controller, asked about, then covered by the overlay.
  ASSERT_TRUE(found_as_game(game));
  WindowSystem& windows = *platform.windows;
  ASSERT_TRUE(windows.exists(game.handle()));
  Image capture;
  ASSERT_TRUE(capture_window(windows, game.handle(), capture));
  EXPECT_EQ(difference(capture, picture), "");

  const auto [x, y] = game.root_origin();
  TestWindow overlay(display, {.title = "overlay",
                               .x = x - 10,
                               .y = y - 10,
                               .width = 340,
                               .height = 220,
                               .override_redirect = true,
                               .translucent = true});
  ASSERT_NO_FATAL_FAILURE(overlay.show());
  XSync(display.get(), False);
  // The screen really shows the overlay there, not the game.
  ASSERT_TRUE(eventually([&] { return game.on_screen() != picture; }))
      << "the overlay does not cover the game window";

  ASSERT_TRUE(capture_window(windows, game.handle(), capture));
  EXPECT_EQ(difference(capture, picture), "");

  // Still exact after a resize while covered (the pixmap is named anew) ...
  XResizeWindow(display.get(), game.id(), 300, 180);
  XSync(display.get(), False);
  const Image smaller = test_picture(300, 180, 2);
  ASSERT_TRUE(eventually([&] {
    return windows.client_size(game.handle()) == ClientSize{300, 180};
  }));
  game.paint(smaller);
  EXPECT_TRUE(eventually([&] {
    return capture_window(windows, game.handle(), capture) && capture == smaller;
  })) << difference(capture, smaller);

  // ... and after being moved partly off the screen.
  XMoveWindow(display.get(), game.id(), -150, -40);
  XSync(display.get(), False);
  game.paint(smaller);
  EXPECT_TRUE(eventually([&] { return game.root_origin().first < 0; }));
  ASSERT_TRUE(capture_window(windows, game.handle(), capture));
  EXPECT_EQ(difference(capture, smaller), "");
}

TEST_F(X11Platform, HiddenOrClosedWindowsGiveNoCapture) {
  auto game = std::make_unique<TestWindow>(
      display, WindowOptions{.title = "DOSBox INDYCAR", .width = 200, .height = 120});
  ASSERT_NO_FATAL_FAILURE(game->show());
  const Image picture = test_picture(200, 120, 3);
  game->paint(picture);
  ASSERT_TRUE(found_as_game(*game));
  WindowSystem& windows = *platform.windows;
  const WindowHandle handle = game->handle();
  Image capture;
  ASSERT_TRUE(capture_window(windows, handle, capture));
  EXPECT_TRUE(windows.is_visible(handle));

  game->hide();
  EXPECT_TRUE(eventually([&] { return !windows.is_visible(handle); }));
  EXPECT_TRUE(eventually([&] { return !capture_window(windows, handle, capture); }));
  EXPECT_TRUE(windows.exists(handle));

  // Mapped again: a fresh pixmap, the fresh contents.
  ASSERT_NO_FATAL_FAILURE(game->show());
  const Image repainted = test_picture(200, 120, 4);
  game->paint(repainted);
  EXPECT_TRUE(eventually([&] { return windows.is_visible(handle); }));
  EXPECT_TRUE(eventually([&] {
    return capture_window(windows, handle, capture) && capture == repainted;
  })) << difference(capture, repainted);

  game.reset();
  EXPECT_FALSE(capture_window(windows, handle, capture));
  EXPECT_FALSE(windows.exists(handle));
  EXPECT_FALSE(windows.is_visible(handle));
  EXPECT_FALSE(windows.is_foreground(handle));
  EXPECT_FALSE(windows.window_rect(handle).has_value());
  EXPECT_FALSE(windows.client_size(handle).has_value());
  EXPECT_EQ(get_title_bar_height(windows, handle), 0);

  // A handle that never named a window.
  const WindowHandle bogus{0x7ffffff};
  EXPECT_FALSE(windows.exists(bogus));
  EXPECT_FALSE(capture_window(windows, bogus, capture));
  EXPECT_FALSE(windows.window_rect(bogus).has_value());
}

TEST_F(X11Platform, TellsWhichWindowIsInFront) {
  TestWindow game(display, {.title = "DOSBox INDYCAR"});
  TestWindow other(display, {.title = "terminal", .x = 500});
  ASSERT_NO_FATAL_FAILURE(game.show(false));
  ASSERT_NO_FATAL_FAILURE(other.show(false));
  WindowSystem& windows = *platform.windows;

  ASSERT_NO_FATAL_FAILURE(focus(game));
  EXPECT_TRUE(eventually([&] { return windows.is_foreground(game.handle()); }));
  EXPECT_FALSE(windows.is_foreground(other.handle()));
  ASSERT_NO_FATAL_FAILURE(focus(other));
  EXPECT_TRUE(eventually([&] { return windows.is_foreground(other.handle()); }));
  EXPECT_FALSE(windows.is_foreground(game.handle()));
}

// A manager that died leaves its properties on the root window; they must not
// be believed. Played here by the test itself, so only without a real one.
TEST_F(X11Platform, IgnoresTheStalePropertiesOfADeadManager) {
  if (expect_manager) GTEST_SKIP() << "needs a desktop without a manager";
  Display* d = display.get();
  TestWindow game(display, {.title = "DOSBox INDYCAR"});
  TestWindow other(display, {.title = "terminal", .x = 500});
  ASSERT_NO_FATAL_FAILURE(game.show(false));
  ASSERT_NO_FATAL_FAILURE(other.show(false));
  ASSERT_NO_FATAL_FAILURE(focus(game));

  auto check = std::make_unique<TestWindow>(display, WindowOptions{.title = "manager"});
  const Atom check_atom = display.atom("_NET_SUPPORTING_WM_CHECK");
  const Window check_id = check->id();
  const Window other_id = other.id();
  XChangeProperty(d, check_id, check_atom, XA_WINDOW, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(&check_id), 1);
  XChangeProperty(d, display.root(), check_atom, XA_WINDOW, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(&check_id), 1);
  XChangeProperty(d, display.root(), display.atom("_NET_ACTIVE_WINDOW"), XA_WINDOW, 32,
                  PropModeReplace, reinterpret_cast<const unsigned char*>(&other_id), 1);
  XChangeProperty(d, display.root(), display.atom("_NET_CLIENT_LIST"), XA_WINDOW, 32,
                  PropModeReplace, reinterpret_cast<const unsigned char*>(&other_id), 1);
  XSync(d, False);

  // While the "manager" lives, its word counts.
  WindowSystem& windows = *platform.windows;
  EXPECT_FALSE(windows.is_foreground(game.handle()));
  EXPECT_TRUE(windows.is_foreground(other.handle()));
  EXPECT_FALSE(find_dosbox_window(windows).has_value());

  check.reset();
  EXPECT_TRUE(windows.is_foreground(game.handle()));
  EXPECT_FALSE(windows.is_foreground(other.handle()));
  EXPECT_EQ(find_dosbox_window(windows), game.handle());

  for (const char* name : {"_NET_SUPPORTING_WM_CHECK", "_NET_ACTIVE_WINDOW", "_NET_CLIENT_LIST"}) {
    XDeleteProperty(d, display.root(), display.atom(name));
  }
  XSync(d, False);
}

class X11Keys : public X11Platform {
 protected:
  void SetUp() override {
    X11Platform::SetUp();
    if (HasFatalFailure()) return;
    target = std::make_unique<TestWindow>(
        display, WindowOptions{
                     .title = "keys",
                     .events = ExposureMask | StructureNotifyMask | KeyPressMask | KeyReleaseMask});
    ASSERT_NO_FATAL_FAILURE(target->show());
    ASSERT_NO_FATAL_FAILURE(focus(*target));
    drain();
  }
  void TearDown() override {
    // Leave no key down for the next test.
    std::array<char, 32> map{};
    XQueryKeymap(display.get(), map.data());
    for (int code = 8; code < 256; ++code) {
      if ((map[code / 8] >> (code % 8)) & 1) {
        XTestFakeKeyEvent(display.get(), static_cast<unsigned>(code), False, CurrentTime);
      }
    }
    XSync(display.get(), False);
  }

  void drain() {
    XSync(display.get(), False);
    XEvent event;
    while (XCheckWindowEvent(display.get(), target->id(), KeyPressMask | KeyReleaseMask, &event)) {
    }
  }

  // The next key event the target window receives, if one comes.
  std::optional<XKeyEvent> next_key(int type) {
    XEvent event;
    if (!target->wait_for(type, &event)) return std::nullopt;
    return event.xkey;
  }

  void press(KeySym sym, bool down) {
    XTestFakeKeyEvent(display.get(), XKeysymToKeycode(display.get(), sym), down ? True : False,
                      CurrentTime);
    XSync(display.get(), False);
  }

  std::unique_ptr<TestWindow> target;
};

TEST_F(X11Keys, SentKeysReachTheWindowInFront) {
  struct Case {
    KeyCombo keys;
    KeySym arrives;          // the last key, as the window sees it
    unsigned int modifiers;  // held with it
  };
  const std::vector<Case> cases = {
      {{Key::a}, XK_a, 0},
      {{Key::digit7}, XK_7, 0},
      {{Key::f5}, XK_F5, 0},
      {{Key::page_up}, XK_Page_Up, 0},
      {{Key::keypad_plus}, XK_KP_Add, 0},
      {{Key::semicolon}, XK_semicolon, 0},
      {{Key::enter}, XK_Return, 0},
      {{Key::ctrl, Key::s}, XK_s, ControlMask},
      {{Key::shift, Key::f1}, XK_F1, ShiftMask},
      {{Key::right_ctrl, Key::left_alt, Key::del}, XK_Delete, ControlMask | Mod1Mask},
  };
  for (const Case& c : cases) {
    platform.keyboard->send(c.keys);
    // Pressed in order, the last one with the others held ...
    std::optional<XKeyEvent> last;
    for (std::size_t i = 0; i < c.keys.size(); ++i) last = next_key(KeyPress);
    ASSERT_TRUE(last.has_value()) << XKeysymToString(c.arrives);
    EXPECT_EQ(XLookupKeysym(&*last, 0), c.arrives) << XKeysymToString(c.arrives);
    EXPECT_EQ(last->state & (ControlMask | ShiftMask | Mod1Mask), c.modifiers)
        << XKeysymToString(c.arrives);
    // ... and all released again.
    for (std::size_t i = 0; i < c.keys.size(); ++i) {
      EXPECT_TRUE(next_key(KeyRelease).has_value()) << XKeysymToString(c.arrives);
    }
    drain();
  }
  EXPECT_FALSE(platform.keyboard->is_pressed({Key::ctrl}));
}

TEST_F(X11Keys, EveryNamedKeyCanBeSent) {
  for (int k = static_cast<int>(Key::none) + 1; k < static_cast<int>(Key::count_); ++k) {
    const Key key = static_cast<Key>(k);
    platform.keyboard->send({key});
    EXPECT_TRUE(next_key(KeyPress).has_value()) << "key number " << k;
    EXPECT_TRUE(next_key(KeyRelease).has_value()) << "key number " << k;
    drain();
  }
}

TEST_F(X11Keys, HeldKeysAreSeenPressed) {
  Keyboard& keys = *platform.keyboard;
  EXPECT_FALSE(keys.is_pressed({Key::shift}));
  EXPECT_FALSE(keys.is_pressed({}));

  press(XK_Shift_R, true);
  EXPECT_TRUE(keys.is_pressed({Key::shift}));  // either side
  EXPECT_TRUE(keys.is_pressed({Key::right_shift}));
  EXPECT_FALSE(keys.is_pressed({Key::left_shift}));
  EXPECT_FALSE(keys.is_pressed({Key::shift, Key::f3}));

  press(XK_F3, true);
  EXPECT_TRUE(keys.is_pressed({Key::shift, Key::f3}));
  EXPECT_TRUE(keys.is_pressed({Key::f3}));
  EXPECT_FALSE(keys.is_pressed({Key::f4}));

  press(XK_Shift_R, false);
  EXPECT_FALSE(keys.is_pressed({Key::shift, Key::f3}));
  press(XK_F3, false);
  EXPECT_FALSE(keys.is_pressed({Key::f3}));

  // From another thread while this one sends, as the gear listener does.
  std::atomic<bool> stop{false};
  std::thread poller([&] {
    while (!stop) keys.is_pressed({Key::ctrl, Key::k});
  });
  for (int i = 0; i < 20; ++i) keys.send({Key::ctrl, Key::k});
  stop = true;
  poller.join();
  EXPECT_FALSE(keys.is_pressed({Key::k}));
}

TEST_F(X11Keys, HotkeysFireOnTheirOwnThreadWithoutTakingTheKeys) {
  std::mutex mutex;
  std::condition_variable fired;
  int saves = 0;
  int locks = 0;
  std::thread::id action_thread;
  ASSERT_TRUE(platform.keyboard->add_hotkey({Key::ctrl, Key::s}, [&] {
    std::lock_guard lock(mutex);
    ++saves;
    action_thread = std::this_thread::get_id();
    fired.notify_all();
  }));
  ASSERT_TRUE(platform.keyboard->add_hotkey({Key::ctrl, Key::l}, [&] {
    std::lock_guard lock(mutex);
    ++locks;
    fired.notify_all();
  }));
  const auto wait_for_saves = [&](int count) {
    std::unique_lock lock(mutex);
    return fired.wait_for(lock, 20s, [&] { return saves >= count; });
  };

  // s alone, and ctrl with another key, do nothing; then ctrl+s fires once.
  press(XK_s, true);
  press(XK_s, false);
  press(XK_Control_L, true);
  press(XK_a, true);
  press(XK_a, false);
  press(XK_s, true);
  ASSERT_TRUE(wait_for_saves(1));
  press(XK_s, false);
  press(XK_Control_L, false);
  {
    std::lock_guard lock(mutex);
    EXPECT_EQ(saves, 1);
    EXPECT_EQ(locks, 0);
    EXPECT_NE(action_thread, std::this_thread::get_id());
  }

  // The window in front still got every key, ctrl+s included.
  bool saw_ctrl_s = false;
  int s_presses = 0;
  XEvent event;
  ASSERT_TRUE(eventually([&] {
    while (XCheckTypedWindowEvent(display.get(), target->id(), KeyPress, &event)) {
      if (XLookupKeysym(&event.xkey, 0) == XK_s) {
        ++s_presses;
        if ((event.xkey.state & ControlMask) != 0) saw_ctrl_s = true;
      }
    }
    return s_presses == 2;
  }));
  EXPECT_TRUE(saw_ctrl_s);

  // Either ctrl counts; a combination typed by the keyboard itself counts.
  press(XK_Control_R, true);
  press(XK_s, true);
  press(XK_s, false);
  press(XK_Control_R, false);
  EXPECT_TRUE(wait_for_saves(2));
  platform.keyboard->send({Key::ctrl, Key::l});
  std::unique_lock lock(mutex);
  EXPECT_TRUE(fired.wait_for(lock, 20s, [&] { return locks == 1; }));
  EXPECT_EQ(saves, 2);
}

TEST_F(X11Keys, HotkeysNeedKeysTheKeyboardHas) {
  EXPECT_FALSE(platform.keyboard->add_hotkey({}, [] {}));
  std::string why;
  EXPECT_FALSE(platform.keyboard->add_hotkey(
      {Key::none}, [] {}, why));
  EXPECT_FALSE(why.empty());
}

// The keyboard map belongs to the whole display: a key the map lacks is sent
// through a spare key code, and that code is emptied again when Velodial ends.
TEST_F(X11Keys, SpareCodesLentToMissingKeysAreGivenBack) {
  Display* d = display.get();
  // Every keysym the server's map holds now, by code.
  const auto mapping = [&] {
    int min_code = 0;
    int max_code = 0;
    XDisplayKeycodes(d, &min_code, &max_code);
    int per_code = 0;
    KeySym* map =
        XGetKeyboardMapping(d, static_cast<KeyCode>(min_code), max_code - min_code + 1, &per_code);
    std::map<int, std::vector<KeySym>> codes;
    for (int code = min_code; code <= max_code; ++code) {
      const KeySym* syms = map + static_cast<std::ptrdiff_t>(code - min_code) * per_code;
      codes[code].assign(syms, syms + per_code);
    }
    XFree(map);
    return codes;
  };
  const auto holds = [](const std::map<int, std::vector<KeySym>>& codes, KeySym sym) {
    return std::any_of(codes.begin(), codes.end(), [&](const auto& entry) {
      return std::find(entry.second.begin(), entry.second.end(), sym) != entry.second.end();
    });
  };
  const auto before = mapping();
  std::vector<Key> missing;
  for (int k = static_cast<int>(Key::none) + 1; k < static_cast<int>(Key::count_); ++k) {
    const Key key = static_cast<Key>(k);
    if (!holds(before, x11::keysym_of(key))) missing.push_back(key);
  }
  ASSERT_FALSE(missing.empty()) << "the server's map has every key; nothing to lend a code to";

  for (const Key key : missing) {
    platform.keyboard->send({key});
    EXPECT_TRUE(next_key(KeyPress).has_value()) << key_name(key);
    drain();
  }
  const auto lent = mapping();
  for (const Key key : missing) EXPECT_TRUE(holds(lent, x11::keysym_of(key))) << key_name(key);

  platform.keyboard.reset();
  EXPECT_EQ(mapping(), before) << "the keyboard map was left changed";
}

}  // namespace
}  // namespace velodial

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--wm") == 0) velodial::expect_manager = true;
    if (std::strcmp(argv[i], "--compositor") == 0) velodial::expect_compositor = true;
  }
  return RUN_ALL_TESTS();
}
