#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>

#include "core/console.h"
#include "platform/platform.h"
#include "platform/win32/gdi_handles.h"
#include "platform/win32/win32_keyboard.h"
#include "platform/win32/win32_window_system.h"

namespace velodial {

namespace {

// The console's code page before Velodial made it UTF-8; 0 when it did not.
UINT console_code_page_before = 0;

// Velodial's console lines are UTF-8 (the half blocks of an address's QR
// code among them), written as bytes; a Windows console shows bytes in its
// output code page, the OEM one (437, 850, ...) unless changed. UTF-8 shows
// them whatever the system's language. The console may be cmd's, so the
// code page it had comes back at the end.
void make_console_utf8() {
  DWORD mode = 0;
  if (GetConsoleMode(GetStdHandle(STD_OUTPUT_HANDLE), &mode) == 0) return;  // a pipe or a file
  const UINT before = GetConsoleOutputCP();
  if (before == CP_UTF8 || SetConsoleOutputCP(CP_UTF8) == 0) return;
  console_code_page_before = before;
}

void restore_console_code_page() {
  if (console_code_page_before != 0) SetConsoleOutputCP(console_code_page_before);
}

// Started by a double-click in Explorer, Velodial gets a console of its own
// that closes the moment it ends, taking its last lines with it. Started
// from cmd or PowerShell, or by a program that shares its console, it shares
// that console (it lists more than this process); a program that feeds it
// through a pipe or a file gives it no console input to wait on.
bool console_is_own() {
  DWORD processes[2];
  if (GetConsoleProcessList(processes, 2) != 1) return false;
  DWORD mode = 0;
  return GetConsoleMode(GetStdHandle(STD_INPUT_HANDLE), &mode) != 0;
}

// Taken as the program starts, before anything of its own runs: how it was
// started is what counts, not which program attaches to its console later
// to read it.
const bool started_with_own_console = console_is_own();

// Keeps the console open until the driver presses Enter in it. Keys typed
// into the console during the run are dropped first, so that only a press
// after the line closes it; the line comes after that, so a press that
// follows it is never dropped.
void wait_for_enter() {
  const HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
  FlushConsoleInputBuffer(input);
  say("Press Enter to close this window.");
  wchar_t typed[64];
  DWORD count = 0;
  while (ReadConsoleW(input, typed, 64, &count, nullptr) != 0 && count > 0) {
    for (DWORD i = 0; i < count; ++i) {
      if (typed[i] == L'\r' || typed[i] == L'\n') return;
    }
  }
}

}  // namespace

Platform open_platform() {
  make_console_utf8();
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
  if (started_with_own_console) wait_for_enter();
  std::fflush(nullptr);
  restore_console_code_page();
  // Qt watches every thread it adopted (the hotkeys' action thread, which
  // saves the screenshots through Qt) from a thread of its own, which goes
  // on while the static objects are destroyed after main and then reads
  // theirs once they are gone. The process ends here without them.
  std::_Exit(status);
}

}  // namespace velodial
