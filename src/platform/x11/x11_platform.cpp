#include <X11/Xlib.h>

#include <csignal>
#include <cstdlib>
#include <mutex>

#include "core/console.h"
#include "platform/platform.h"
#include "platform/x11/x11_keyboard.h"
#include "platform/x11/x11_window_system.h"

namespace velodial {
namespace {

// The connection that only answers whether the server is still there. Its
// own, so that asking never waits behind the requests of the watch tick,
// the gear listener or the hotkey watcher; set once by open_platform() and
// kept until the process ends.
std::mutex probe_mutex;
Display* probe = nullptr;

}  // namespace

Platform open_platform() {
  // The hotkey watcher runs Xlib on a thread of its own.
  XInitThreads();
  x11::install_error_handler();
  end_when_desktop_lost();
  x11::DisplayPtr for_windows = x11::open_display();
  if (!for_windows) {
    const char* name = std::getenv("DISPLAY");
    throw StartupError(name == nullptr || *name == '\0'
                           ? "No X display to open: DISPLAY is not set (Velodial needs an X server)"
                           : std::string("Cannot open the X display ") + name);
  }
  x11::DisplayPtr for_keys = x11::open_display();
  if (!for_keys) throw StartupError("Cannot open a second connection to the X display");
  x11::DisplayPtr for_probe = x11::open_display();
  if (!for_probe) throw StartupError("Cannot open a third connection to the X display");
  Platform platform;
  platform.windows = x11::X11WindowSystem::open(std::move(for_windows));
  platform.keyboard = x11::X11Keyboard::open(std::move(for_keys));
  const std::lock_guard lock(probe_mutex);
  if (probe == nullptr) probe = for_probe.release();
  return platform;
}

void end_when_desktop_lost() {
  // A request written to a server that has gone would otherwise raise
  // SIGPIPE and end the process silently, before Xlib could see the broken
  // connection and call the handler that says why. Ignored, the write fails
  // and the handler runs, on whichever thread wrote.
  std::signal(SIGPIPE, SIG_IGN);
  x11::install_io_error_handler();
}

void end_if_toolkit_lost_desktop(std::string_view message) {
  // Qt's xcb platform: "The X11 connection broke (error 1). Did the X11
  // server die?", followed by exit(1).
  if (message.find("X11 connection broke") != std::string_view::npos) {
    say_error_and_end(x11::kDesktopLostLine, 1);
  }
}

void confirm_desktop_answers() {
  const std::lock_guard lock(probe_mutex);
  // A round trip: on a server that has gone, Xlib finds the connection
  // closed and calls the handler that ends the run with the one line.
  if (probe != nullptr) XSync(probe, False);
}

const char* toolkit_platform_plugin() { return "xcb"; }

int end_process(int status) { return status; }

}  // namespace velodial
