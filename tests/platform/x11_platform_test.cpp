// The X11 backend on a real X server (Xvfb), with and without a window
// manager. The windows are made by the test with plain Xlib on a connection
// of its own, so nothing here goes through the code under test to check it.

// Google Test first: Xlib's macros (None, Bool) would break its headers.
#include <gtest/gtest.h>
// clang-format off
#include "x_test_window.h"
#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
// clang-format on

#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "child_process.h"
#include "core/image.h"
#include "core/key_names.h"
#include "fetch_twin.h"
#include "platform/platform.h"
#include "platform/window_capture.h"
#include "platform/x11/x11_keyboard.h"
#include "platform/x11/x11_support.h"
#include "poll.h"
#include "run_all_tests.h"
#include "scratch_dir.h"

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
  return test::poll_until(done, timeout);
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

using test::TestWindow;
using test::WindowOptions;

class X11Platform : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NO_THROW(platform = open_platform());
    ASSERT_TRUE(platform.windows && platform.keyboard);
  }

  // Gives the window the keyboard focus, through the manager when there is
  // one, and waits until it has it.
  void focus(const TestWindow& window) {
    ASSERT_TRUE(desktop.focus(window.id())) << "the window never got the focus";
  }

  // Waits until the backend finds this window as the game's.
  bool found_as_game(const TestWindow& window) {
    return eventually([&] { return find_dosbox_window(*platform.windows) == window.handle(); });
  }

  // One connection for the whole run: window ids are never reused, so the
  // manager cannot mistake a new test window for one a test just destroyed.
  static test::XDesktop& shared_desktop() {
    static test::XDesktop desktop;
    return desktop;
  }

  test::XDesktop& desktop = shared_desktop();
  Platform platform;
};

TEST_F(X11Platform, RunsInTheSetUpItWasStartedFor) {
  EXPECT_EQ(desktop.manager_running(), expect_manager);
  EXPECT_EQ(desktop.compositor_running(), expect_compositor);
}

TEST_F(X11Platform, FindsTheGameWindowByItsTitle) {
  TestWindow emulator(desktop, {.title = "DOSBox 0.74-3, Cpu speed: 3000 cycles"});
  TestWindow notes(desktop, {.title = "IndyCar setups.txt - editor"});
  TestWindow unicode(desktop, {.title = "Überholen ✓ dosbox"});
  TestWindow latin1(desktop, {.title = "Caf\xe9 indycar", .only_wm_name = true});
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
  TestWindow game(desktop, {.title = "DOSBox 0.74-3, Program: INDYCAR"});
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

// Emulators whose title leaves their own name out are known by who shows
// the window: its WM_CLASS (all a Flatpak sandbox leaves us), or the
// executable behind _NET_WM_PID when that process runs on this machine.
TEST_F(X11Platform, FindsTheGameByWhoShowsItsWindow) {
  // A stand-in for the emulator's process: any program, by DOSBox's name.
  test::ScratchDir bin("emulator");
  std::filesystem::copy_file("/bin/sleep", bin / "dosbox-staging");
  test::ChildProcess emulator("dosbox-staging", bin / "dosbox-staging", {"600"}, {});
  // Until it has started the program, the child is a copy of this test.
  ASSERT_TRUE(eventually([&] {
    return x11::program_of_process(static_cast<long>(emulator.pid())) == "dosbox-staging";
  }));
  const long test_pid = static_cast<long>(getpid());

  struct Case {
    const char* what;
    std::string title;
    std::string wm_class;  // instance and class, NUL between; empty for none
    long pid;              // _NET_WM_PID; 0 for none
    std::string machine;   // WM_CLIENT_MACHINE; empty for none
    bool found;
  };
  const std::string staging = "INDYCAR.EXE - 3000 cycles/ms - to capture the mouse press Ctrl+F10";
  const std::vector<Case> cases = {
      {"the class alone, as from a sandbox", staging,
       std::string("dosbox-staging\0io.github.dosbox-staging", 39), 0, "", true},
      {"the program alone", staging, std::string("SDL_App\0SDL_App", 15), emulator.pid(), "", true},
      {"the program, on this machine", "[PAUSED] " + staging, "", emulator.pid(),
       x11::this_machine(), true},
      {"a process id of another machine", staging, std::string("SDL_App\0SDL_App", 15),
       emulator.pid(), "elsewhere.invalid", false},
      {"an editor", "INDYCAR.TXT (~/games) - gedit", std::string("gedit\0org.gnome.gedit", 21),
       test_pid, x11::this_machine(), false},
      {"nothing known", staging, "", 0, "", false},
  };
  Display* display = desktop.display();
  const Atom net_wm_pid = XInternAtom(display, "_NET_WM_PID", False);
  for (const Case& c : cases) {
    TestWindow window(desktop, {.title = c.title});
    if (!c.wm_class.empty()) {
      XChangeProperty(display, window.id(), XA_WM_CLASS, XA_STRING, 8, PropModeReplace,
                      reinterpret_cast<const unsigned char*>(c.wm_class.data()),
                      static_cast<int>(c.wm_class.size()));
    }
    if (c.pid != 0) {
      const unsigned long pid = static_cast<unsigned long>(c.pid);
      XChangeProperty(display, window.id(), net_wm_pid, XA_CARDINAL, 32, PropModeReplace,
                      reinterpret_cast<const unsigned char*>(&pid), 1);
    }
    if (!c.machine.empty()) {
      XChangeProperty(display, window.id(), XA_WM_CLIENT_MACHINE, XA_STRING, 8, PropModeReplace,
                      reinterpret_cast<const unsigned char*>(c.machine.data()),
                      static_cast<int>(c.machine.size()));
    }
    ASSERT_NO_FATAL_FAILURE(window.show(false));
    if (c.found) {
      EXPECT_TRUE(found_as_game(window)) << c.what;
      continue;
    }
    ASSERT_TRUE(eventually([&] {
      for (const TopLevelWindow& w : platform.windows->top_level_windows()) {
        if (w.handle == window.handle() && w.title == c.title) return true;
      }
      return false;
    })) << c.what
        << ": never listed";
    EXPECT_FALSE(find_dosbox_window(*platform.windows).has_value()) << c.what;
  }

  // What is known of a window is kept, but not past a change: a window that
  // turns out to be DOSBox's is taken from then on.
  TestWindow window(desktop, {.title = staging});
  const std::string editor("gedit\0gedit", 11);
  XChangeProperty(display, window.id(), XA_WM_CLASS, XA_STRING, 8, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(editor.data()),
                  static_cast<int>(editor.size()));
  ASSERT_NO_FATAL_FAILURE(window.show(false));
  ASSERT_TRUE(eventually([&] {
    const auto& listed = platform.windows->top_level_windows();
    return std::any_of(listed.begin(), listed.end(),
                       [&](const TopLevelWindow& w) { return w.handle == window.handle(); });
  }));
  EXPECT_FALSE(find_dosbox_window(*platform.windows).has_value());
  const std::string dosbox("dosbox\0dosbox", 13);
  XChangeProperty(display, window.id(), XA_WM_CLASS, XA_STRING, 8, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(dosbox.data()),
                  static_cast<int>(dosbox.size()));
  XFlush(display);
  EXPECT_TRUE(found_as_game(window));
}

TEST_F(X11Platform, MeasuresTheFrameAndTheClientArea) {
  TestWindow game(desktop,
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
    XGetGeometry(desktop.display(), game.top_level(), &root, &x, &y, &width, &height, &border,
                 &depth);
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
  XResizeWindow(desktop.display(), game.id(), 500, 300);
  XSync(desktop.display(), False);
  EXPECT_TRUE(eventually([&] {
    return windows.client_size(game.handle()) == ClientSize{500, 300};
  }));

  // So is a move of the frame alone, which tells the client nothing.
  const ScreenRect resized = *windows.window_rect(game.handle());
  XMoveWindow(desktop.display(), game.top_level(), resized.left + 37, resized.top + 23);
  XSync(desktop.display(), False);
  EXPECT_TRUE(eventually([&] {
    const auto moved = windows.window_rect(game.handle());
    return moved && moved->left == resized.left + 37 && moved->top == resized.top + 23;
  })) << "the move of the frame went unseen";
}

TEST_F(X11Platform, CapturesTheWindowsOwnPixelsEvenWhenCovered) {
  TestWindow game(desktop, {.title = "DOSBox INDYCAR", .width = 320, .height = 200});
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
  TestWindow overlay(desktop, {.title = "overlay",
                               .x = x - 10,
                               .y = y - 10,
                               .width = 340,
                               .height = 220,
                               .override_redirect = true,
                               .translucent = true});
  ASSERT_NO_FATAL_FAILURE(overlay.show());
  XSync(desktop.display(), False);
  // The screen really shows the overlay there, not the game.
  ASSERT_TRUE(eventually([&] { return game.on_screen() != picture; }))
      << "the overlay does not cover the game window";

  ASSERT_TRUE(capture_window(windows, game.handle(), capture));
  EXPECT_EQ(difference(capture, picture), "");

  // Still exact after a resize while covered (the pixmap is named anew) ...
  XResizeWindow(desktop.display(), game.id(), 300, 180);
  XSync(desktop.display(), False);
  const Image smaller = test_picture(300, 180, 2);
  ASSERT_TRUE(eventually([&] {
    return windows.client_size(game.handle()) == ClientSize{300, 180};
  }));
  game.paint(smaller);
  EXPECT_TRUE(eventually([&] {
    return capture_window(windows, game.handle(), capture) && capture == smaller;
  })) << difference(capture, smaller);

  // ... and after being moved partly off the screen.
  XMoveWindow(desktop.display(), game.id(), -150, -40);
  XSync(desktop.display(), False);
  game.paint(smaller);
  EXPECT_TRUE(eventually([&] { return game.root_origin().first < 0; }));
  ASSERT_TRUE(capture_window(windows, game.handle(), capture));
  EXPECT_EQ(difference(capture, smaller), "");
}

TEST_F(X11Platform, HiddenOrClosedWindowsGiveNoCapture) {
  auto game = std::make_unique<TestWindow>(
      desktop, WindowOptions{.title = "DOSBox INDYCAR", .width = 200, .height = 120});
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

// A tick that fetches only what it reads gives what a whole capture gives,
// through the composite pixmap of a real window, covered or not: with the
// whole window painted on every tick, and with only what changed painted,
// where the server tells which parts of the border need looking at.
TEST_F(X11Platform, FetchingPartsGivesWhatAWholeCaptureGivesOnEveryTick) {
  const std::vector<test::TwinStep> steps = test::twin_steps();
  for (const bool only_changes : {false, true}) {
    SCOPED_TRACE(only_changes ? "only what changed painted" : "all painted");
    auto game = std::make_unique<TestWindow>(
        desktop, WindowOptions{.title = "DOSBox INDYCAR", .width = 640, .height = 480});
    ASSERT_NO_FATAL_FAILURE(game->show());
    ASSERT_TRUE(found_as_game(*game));
    WindowSystem& windows = *platform.windows;
    const WindowHandle handle = game->handle();
    windows.follow(handle);
    test::FetchTwin twin(windows);
    Image shown;
    int parts = 0;
    int same = 0;
    for (const test::TwinStep& step : steps) {
      SCOPED_TRACE(step.what);
      bool painted = true;
      if (step.close) {
        game.reset();
        XSync(desktop.display(), False);
      } else {
        const ClientSize size{step.scene.width, step.scene.height};
        if (windows.client_size(handle) != size) {
          XResizeWindow(desktop.display(), game->id(), static_cast<unsigned>(size.width),
                        static_cast<unsigned>(size.height));
          XSync(desktop.display(), False);
          ASSERT_TRUE(eventually([&] { return windows.client_size(handle) == size; }));
          shown = Image();  // cleared to the background: painted whole
        }
        Image picture = test::twin_picture(step.scene);
        if (only_changes) {
          painted = game->paint_changes(picture, shown);
        } else {
          game->paint(picture);
        }
        shown = std::move(picture);
      }
      // The tick is to know of the drawing, as the frame cycle does a moment
      // later: the server tells Velodial's connection in its own time.
      if (painted) {
        ASSERT_TRUE(eventually([&] { return !windows.undrawn_since_last_tick(handle); }));
      }
      EXPECT_EQ(twin.tick(handle, step, true, !painted), "");
      if (painted) {
        EXPECT_NE(twin.got(), CaptureExchange::Got::same) << "painted, not fetched";
      }
      if (twin.got() == CaptureExchange::Got::parts) ++parts;
      if (twin.got() == CaptureExchange::Got::same) ++same;
    }
    EXPECT_GT(parts, static_cast<int>(steps.size()) / 3);
    // Where nothing was painted since the last tick, nothing is fetched.
    if (only_changes) {
      EXPECT_GT(same, 3);
    }
    EXPECT_GT(twin.in_view(), 10);
  }
}

// The game's window and another one, both shown; a manager may stack a
// window it does not focus below the other, so neither is waited on to be
// exposed.
class X11TwoWindows : public X11Platform {
 protected:
  void SetUp() override {
    X11Platform::SetUp();
    if (HasFatalFailure()) return;
    game = std::make_unique<TestWindow>(desktop, WindowOptions{.title = "DOSBox INDYCAR"});
    other = std::make_unique<TestWindow>(desktop, WindowOptions{.title = "terminal", .x = 500});
    ASSERT_NO_FATAL_FAILURE(game->show(false));
    ASSERT_NO_FATAL_FAILURE(other->show(false));
  }

  std::unique_ptr<TestWindow> game;
  std::unique_ptr<TestWindow> other;
};

TEST_F(X11TwoWindows, TellsWhichWindowIsInFront) {
  WindowSystem& windows = *platform.windows;

  ASSERT_NO_FATAL_FAILURE(focus(*game));
  EXPECT_TRUE(eventually([&] { return windows.is_foreground(game->handle()); }));
  EXPECT_FALSE(windows.is_foreground(other->handle()));
  ASSERT_NO_FATAL_FAILURE(focus(*other));
  EXPECT_TRUE(eventually([&] { return windows.is_foreground(other->handle()); }));
  EXPECT_FALSE(windows.is_foreground(game->handle()));
}

// Cases in which the test itself plays the window manager: they need a
// desktop without a real one, and the runs under a manager leave them out
// (main), rather than skip them.
class X11PlayedManager : public X11TwoWindows {};

// A manager that died leaves its properties on the root window; they must not
// be believed.
TEST_F(X11PlayedManager, IgnoresTheStalePropertiesOfADeadManager) {
  Display* d = desktop.display();
  ASSERT_NO_FATAL_FAILURE(focus(*game));

  auto check = std::make_unique<TestWindow>(desktop, WindowOptions{.title = "manager"});
  const Atom check_atom = desktop.atom("_NET_SUPPORTING_WM_CHECK");
  const Window check_id = check->id();
  const Window other_id = other->id();
  XChangeProperty(d, check_id, check_atom, XA_WINDOW, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(&check_id), 1);
  XChangeProperty(d, desktop.root(), check_atom, XA_WINDOW, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(&check_id), 1);
  XChangeProperty(d, desktop.root(), desktop.atom("_NET_ACTIVE_WINDOW"), XA_WINDOW, 32,
                  PropModeReplace, reinterpret_cast<const unsigned char*>(&other_id), 1);
  XChangeProperty(d, desktop.root(), desktop.atom("_NET_CLIENT_LIST"), XA_WINDOW, 32,
                  PropModeReplace, reinterpret_cast<const unsigned char*>(&other_id), 1);
  XSync(d, False);

  // While the "manager" lives, its word counts.
  WindowSystem& windows = *platform.windows;
  EXPECT_FALSE(windows.is_foreground(game->handle()));
  EXPECT_TRUE(windows.is_foreground(other->handle()));
  EXPECT_FALSE(find_dosbox_window(windows).has_value());

  // Its death is heard of as an event, which may arrive a moment after the
  // window is gone.
  check.reset();
  EXPECT_TRUE(eventually([&] { return windows.is_foreground(game->handle()); }));
  EXPECT_FALSE(windows.is_foreground(other->handle()));
  EXPECT_EQ(find_dosbox_window(windows), game->handle());

  for (const char* name : {"_NET_SUPPORTING_WM_CHECK", "_NET_ACTIVE_WINDOW", "_NET_CLIENT_LIST"}) {
    XDeleteProperty(d, desktop.root(), desktop.atom(name));
  }
  XSync(d, False);
}

// What the manager says is kept between questions, and a change of it is
// seen as soon as its event arrives. Played by the test itself, so that it
// can change every property a manager keeps.
TEST_F(X11PlayedManager, SeesEveryChangeOfWhatAManagerSays) {
  Display* d = desktop.display();
  const Window game_id = game->id();
  const Window other_id = other->id();
  const auto set_windows = [&](Window on, const char* name, std::vector<Window> value) {
    XChangeProperty(d, on, desktop.atom(name), XA_WINDOW, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(value.data()),
                    static_cast<int>(value.size()));
  };
  const auto set_cardinals = [&](Window on, const char* name, Atom type, std::vector<long> value) {
    XChangeProperty(d, on, desktop.atom(name), type, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(value.data()),
                    static_cast<int>(value.size()));
  };
  auto check = std::make_unique<TestWindow>(desktop, WindowOptions{.title = "manager"});
  set_windows(check->id(), "_NET_SUPPORTING_WM_CHECK", {check->id()});
  set_windows(desktop.root(), "_NET_SUPPORTING_WM_CHECK", {check->id()});
  set_windows(desktop.root(), "_NET_CLIENT_LIST", {other_id});
  set_windows(desktop.root(), "_NET_ACTIVE_WINDOW", {other_id});
  set_cardinals(game_id, "_NET_FRAME_EXTENTS", XA_CARDINAL, {2, 2, 18, 4});
  XSync(d, False);

  WindowSystem& windows = *platform.windows;
  // The game is not listed yet (once found, it would stay listed while it
  // exists).
  ASSERT_TRUE(eventually([&] { return windows.exact_title_height(game->handle()) == 18; }));
  EXPECT_FALSE(find_dosbox_window(windows).has_value());
  EXPECT_TRUE(windows.is_foreground(other->handle()));
  EXPECT_TRUE(windows.is_visible(game->handle()));

  struct Change {
    const char* what;
    std::function<void()> make;
    std::function<bool()> seen;
  };
  const Atom wm_state = desktop.atom("WM_STATE");
  const std::vector<Change> changes = {
      {"the client list",
       [&] {
         set_windows(desktop.root(), "_NET_CLIENT_LIST", {other_id, game_id});
       },
       [&] { return find_dosbox_window(windows) == game->handle(); }},
      {"the active window", [&] { set_windows(desktop.root(), "_NET_ACTIVE_WINDOW", {game_id}); },
       [&] {
         return windows.is_foreground(game->handle()) && !windows.is_foreground(other->handle());
       }},
      {"the frame extents",
       [&] {
         set_cardinals(game_id, "_NET_FRAME_EXTENTS", XA_CARDINAL, {5, 5, 30, 5});
       },
       [&] { return windows.exact_title_height(game->handle()) == 30; }},
      {"a title", [&] { other->set_title("DOSBox, Program: INDYCAR"); },
       [&] { return find_dosbox_window(windows) == other->handle(); }},
      {"minimized (WM_STATE)",
       [&] {
         set_cardinals(game_id, "WM_STATE", wm_state, {3, 0});
       },
       [&] { return !windows.is_visible(game->handle()); }},
      {"restored (WM_STATE)",
       [&] {
         set_cardinals(game_id, "WM_STATE", wm_state, {1, 0});
       },
       [&] { return windows.is_visible(game->handle()); }},
      {"hidden (_NET_WM_STATE)",
       [&] {
         set_cardinals(game_id, "_NET_WM_STATE", XA_ATOM,
                       {static_cast<long>(desktop.atom("_NET_WM_STATE_HIDDEN"))});
       },
       [&] { return !windows.is_visible(game->handle()); }},
      {"shown (_NET_WM_STATE)", [&] { set_cardinals(game_id, "_NET_WM_STATE", XA_ATOM, {}); },
       [&] { return windows.is_visible(game->handle()); }},
      {"the manager gone", [&] { check.reset(); },
       [&] { return windows.exact_title_height(game->handle()) == 0; }},
  };
  for (const Change& change : changes) {
    change.make();
    XSync(d, False);
    EXPECT_TRUE(eventually(change.seen)) << "a change of " << change.what << " went unseen";
  }

  for (const char* name : {"_NET_SUPPORTING_WM_CHECK", "_NET_ACTIVE_WINDOW", "_NET_CLIENT_LIST"}) {
    XDeleteProperty(d, desktop.root(), desktop.atom(name));
  }
  XSync(d, False);
}

// The server closes Velodial's connection: the next request must end it with
// the one line and status 1. Xlib usually sees the hang-up before it writes;
// when the server closes just as a request is written, the write fails
// instead, and that must reach the same handler rather than end the process
// silently by SIGPIPE.
TEST(X11DesktopLoss, AClosedConnectionEndsWithTheOneLineNeverBySigpipe) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        end_when_desktop_lost();
        Display* mine = XOpenDisplay(nullptr);
        Display* other = XOpenDisplay(nullptr);
        if (mine == nullptr || other == nullptr) std::_Exit(3);
        const Window owned =
            XCreateSimpleWindow(mine, DefaultRootWindow(mine), 0, 0, 1, 1, 0, 0, 0);
        XSync(mine, False);
        // The server closes the connection that owns the window.
        XKillClient(other, owned);
        XSync(other, False);
        XNoOp(mine);
        XSync(mine, False);
        std::_Exit(4);
      },
      ::testing::ExitedWithCode(1), x11::kDesktopLostLine);

  // The racing write, made certain: a socket whose other end is closed.
  EXPECT_EXIT(
      {
        end_when_desktop_lost();
        int ends[2];
        if (socketpair(AF_UNIX, SOCK_STREAM, 0, ends) != 0) std::_Exit(3);
        close(ends[1]);
        const char request = 0;
        const bool failed = write(ends[0], &request, 1) < 0 && errno == EPIPE;
        std::_Exit(failed ? 0 : 4);
      },
      ::testing::ExitedWithCode(0), "");
}

class X11Keys : public X11Platform {
 protected:
  void SetUp() override {
    X11Platform::SetUp();
    if (HasFatalFailure()) return;
    target = std::make_unique<TestWindow>(
        desktop, WindowOptions{
                     .title = "keys",
                     .events = ExposureMask | StructureNotifyMask | KeyPressMask | KeyReleaseMask});
    ASSERT_NO_FATAL_FAILURE(target->show());
    ASSERT_NO_FATAL_FAILURE(focus(*target));
    drain();
  }
  void TearDown() override {
    // Leave no key down for the next test.
    std::array<char, 32> map{};
    XQueryKeymap(desktop.display(), map.data());
    for (int code = 8; code < 256; ++code) {
      if ((map[code / 8] >> (code % 8)) & 1) {
        XTestFakeKeyEvent(desktop.display(), static_cast<unsigned>(code), False, CurrentTime);
      }
    }
    XSync(desktop.display(), False);
  }

  void drain() {
    XSync(desktop.display(), False);
    XEvent event;
    while (
        XCheckWindowEvent(desktop.display(), target->id(), KeyPressMask | KeyReleaseMask, &event)) {
    }
  }

  // The next key event the target window receives, if one comes.
  std::optional<XKeyEvent> next_key(int type) {
    XEvent event;
    if (!target->wait_for(type, &event)) return std::nullopt;
    return event.xkey;
  }

  void press(KeySym sym, bool down) {
    XTestFakeKeyEvent(desktop.display(), XKeysymToKeycode(desktop.display(), sym),
                      down ? True : False, CurrentTime);
    XSync(desktop.display(), False);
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
    while (XCheckTypedWindowEvent(desktop.display(), target->id(), KeyPress, &event)) {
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
  const Result<> none = platform.keyboard->add_hotkey({Key::none}, [] {});
  ASSERT_FALSE(none);
  EXPECT_FALSE(none.why().empty());
}

// The keyboard map belongs to the whole display: a key the map lacks is sent
// through a spare key code, and that code is emptied again when Velodial ends.
TEST_F(X11Keys, SpareCodesLentToMissingKeysAreGivenBack) {
  Display* d = desktop.display();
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
  if (velodial::expect_manager) {
    // GoogleTest's filter: positive patterns, then "-" and negative ones.
    std::string filter = GTEST_FLAG_GET(filter);
    filter += filter.find('-') == std::string::npos ? "-" : ":";
    GTEST_FLAG_SET(filter, filter + "X11PlayedManager.*");
  }
  return velodial::test::run_all_tests();
}
