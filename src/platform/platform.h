#pragma once

#include <memory>
#include <string>

#include "core/startup_error.h"
#include "platform/keyboard.h"
#include "platform/window_system.h"

namespace velodial {

struct Platform {
  std::unique_ptr<WindowSystem> windows;
  std::unique_ptr<Keyboard> keyboard;
};

// Opens the desktop for the backend chosen by the build (X11 or Win32) and
// checks its capabilities once. Throws a StartupError naming what is
// missing (for example an X server without the Composite or XTEST
// extension).
Platform open_platform();

// Ends the process with status 1 and the one line "Lost the connection to
// the X server" (or the backend's equivalent) when the desktop's connection
// breaks, whichever thread or library notices first. Call it again once the
// windowing toolkit's application exists: the toolkit installs a handler of
// its own that would replace ours.
void end_when_desktop_lost();

// Asks the desktop for an answer, on a connection kept for this question
// alone, and ends the run as end_when_desktop_lost() says when none comes
// because the desktop has gone; returns when it answers. For a library's
// complaint that may be the first sign of the loss: a request of its that
// failed because the server went must not reach the driver before the one
// line that says so. Does nothing before open_platform() has succeeded.
void confirm_desktop_answers();

// The line printed when the desktop's connection breaks.
inline constexpr const char* kDesktopLostLine = "Lost the connection to the X server";

}  // namespace velodial
