#pragma once

#include <memory>
#include <string_view>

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

// Ends the process with status 1 and the backend's one line that says so
// when the desktop's connection breaks, whichever thread or library notices
// first (a desktop that cannot go away under a running program needs
// nothing). Call it again once the windowing toolkit's application exists:
// the toolkit installs a handler of its own that would replace ours.
void end_when_desktop_lost();

// Ends the run as end_when_desktop_lost() says when `message`, one of the
// windowing toolkit's own, says that the toolkit's connection to the desktop
// broke; returns otherwise. The toolkit would end the process itself right
// after such a message, without the line.
void end_if_toolkit_lost_desktop(std::string_view message);

// Asks the desktop for an answer, on a connection kept for this question
// alone, and ends the run as end_when_desktop_lost() says when none comes
// because the desktop has gone; returns when it answers. For a library's
// complaint that may be the first sign of the loss: a request of its that
// failed because the server went must not reach the driver before the one
// line that says so. Does nothing before open_platform() has succeeded.
void confirm_desktop_answers();

// The name of the windowing toolkit's platform plugin for this backend's
// desktop.
const char* toolkit_platform_plugin();

// The program's last step, once everything of it has ended and said its
// last line: returns `status` for main to return, or ends the process here
// with it where the teardown after main is not safe on this system. Where
// the program's console closes with it (on Windows, one of its own, as a
// double-click gives it), it first says so and waits for Enter, so that the
// driver can read how the run ended.
int end_process(int status);

}  // namespace velodial
