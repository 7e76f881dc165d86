#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>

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
void end_if_toolkit_lost_desktop(std::string_view /*message*/) {}
void confirm_desktop_answers() {}

const char* toolkit_platform_plugin() { return "windows"; }

int end_process(int status) {
  // Qt watches every thread it adopted (the hotkeys' action thread, which
  // saves the screenshots through Qt) from a thread of its own, which goes
  // on while the static objects are destroyed after main and then reads
  // theirs once they are gone. The process ends here without them.
  std::fflush(nullptr);
  std::_Exit(status);
}

}  // namespace velodial
