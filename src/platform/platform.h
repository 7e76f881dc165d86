#pragma once

#include <memory>
#include <string>

#include "platform/keyboard.h"
#include "platform/window_system.h"

namespace velodial {

struct Platform {
  std::unique_ptr<WindowSystem> windows;
  std::unique_ptr<Keyboard> keyboard;
};

// Opens the desktop for the backend chosen by the build (X11 or Win32) and
// checks its capabilities once. On failure returns an empty Platform and
// sets `error` to a message naming what is missing (for example an X server
// without the Composite or XTEST extension).
Platform open_platform(std::string& error);

}  // namespace velodial
