#include <windows.h>

#include <memory>
#include <string>

#include "platform/platform.h"
#include "platform/win32/gdi_handles.h"
#include "platform/win32/win32_keyboard.h"
#include "platform/win32/win32_window_system.h"

namespace velodial {

Platform open_platform() {
  // A process without an interactive desktop (a service, a locked-down
  // session) can neither see the game's pixels nor send it keys.
  if (!win32::WindowDc::screen()) {
    throw StartupError("no Windows desktop to capture from (GetDC of the screen failed)");
  }
  Platform platform;
  platform.windows = std::make_unique<win32::Win32WindowSystem>();
  platform.keyboard = std::make_unique<win32::Win32Keyboard>();
  return platform;
}

// The Windows desktop does not go away under a running program.
void end_when_desktop_lost() {}
void confirm_desktop_answers() {}

}  // namespace velodial
