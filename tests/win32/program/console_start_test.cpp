// velodial.exe started as a double-click in Explorer starts it, with a
// console of its own (CREATE_NEW_CONSOLE), which closes when it ends: there
// it says so and waits for Enter after a start-up error and at the end of a
// run, so that the driver can read what happened. Started sharing a console
// (from cmd), or fed through files, it ends at once.
//
// Velodial takes how it was started as it starts: a process attached to its
// console then counts as one that shares it. However slowly it starts, the
// test attaches only once Velodial has shown, without the test attaching,
// that it is past that point: for a start-up error its output goes to a
// file that the test reads, while its input is still its console (what it
// looks at besides the console's processes); for a run it has a window of
// its own, which it makes only after that.
//
// The test reads the child's console and types into it the way Windows
// allows any process to: it attaches to that console (AttachConsole), reads
// its screen buffer (ReadConsoleOutputCharacterW) and writes key events into
// its input (WriteConsoleInputW), then lets go of it. Under Wine 8 this
// works as on Windows: CREATE_NEW_CONSOLE gives the child a console of
// Wine's conhost that lists the child alone (GetConsoleProcessList), with a
// console as its standard input. The test itself runs without a console
// there (wine-run.sh gives it files), and so does a child it starts without
// CREATE_NEW_CONSOLE: unlike Windows, Wine makes no console for it, which is
// why sharing a console is shown through cmd.exe in a new console.

#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "game_pictures.h"
#include "program_lines.h"
#include "tools/demo/demo_frame.h"
#include "tools/demo/demo_options.h"
#include "win32_child_process.h"
#include "win32_desktop.h"
#include "win32_program_test.h"

namespace velodial::test {
namespace {

namespace fs = std::filesystem;
using std::chrono::milliseconds;

constexpr char kPressEnterLine[] = "Press Enter to close this window.";

std::string narrow(const std::wstring& text) {
  if (text.empty()) return {};
  const int bytes = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                        nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(bytes), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), bytes,
                      nullptr, nullptr);
  return out;
}

// The test process attached to the console of another process while it
// lives; its own standard handles come back afterwards.
class AttachedConsole {
 public:
  explicit AttachedConsole(DWORD pid) {
    for (int i = 0; i < 3; ++i) saved_[i] = GetStdHandle(kStd[i]);
    FreeConsole();
    attached_ = AttachConsole(pid) != 0;
  }
  ~AttachedConsole() {
    if (attached_) FreeConsole();
    for (int i = 0; i < 3; ++i) SetStdHandle(kStd[i], saved_[i]);
  }
  AttachedConsole(const AttachedConsole&) = delete;
  AttachedConsole& operator=(const AttachedConsole&) = delete;

  bool attached() const { return attached_; }

  // The screen buffer's lines, trailing blanks cut, down to the last line
  // that holds anything.
  std::vector<std::string> screen() const {
    std::vector<std::string> lines;
    const HANDLE out = open(L"CONOUT$");
    CONSOLE_SCREEN_BUFFER_INFO info{};
    if (out == INVALID_HANDLE_VALUE) return lines;
    if (GetConsoleScreenBufferInfo(out, &info)) {
      std::wstring row(static_cast<std::size_t>(info.dwSize.X), L' ');
      for (SHORT y = 0; y < info.dwSize.Y; ++y) {
        DWORD read = 0;
        if (!ReadConsoleOutputCharacterW(out, row.data(), static_cast<DWORD>(row.size()),
                                         COORD{0, y}, &read)) {
          break;
        }
        std::wstring text = row.substr(0, read);
        text.erase(text.find_last_not_of(L' ') + 1);
        lines.push_back(narrow(text));
      }
    }
    CloseHandle(out);
    while (!lines.empty() && lines.back().empty()) lines.pop_back();
    return lines;
  }

  // The Enter key, pressed and let go, in the console's input.
  bool press_enter() const {
    const HANDLE in = open(L"CONIN$");
    if (in == INVALID_HANDLE_VALUE) return false;
    INPUT_RECORD keys[2]{};
    for (int i = 0; i < 2; ++i) {
      keys[i].EventType = KEY_EVENT;
      KEY_EVENT_RECORD& key = keys[i].Event.KeyEvent;
      key.bKeyDown = i == 0;
      key.wRepeatCount = 1;
      key.wVirtualKeyCode = VK_RETURN;
      key.wVirtualScanCode = static_cast<WORD>(MapVirtualKeyW(VK_RETURN, MAPVK_VK_TO_VSC));
      key.uChar.UnicodeChar = L'\r';
    }
    DWORD written = 0;
    const bool ok = WriteConsoleInputW(in, keys, 2, &written) && written == 2;
    CloseHandle(in);
    return ok;
  }

  UINT output_code_page() const { return GetConsoleOutputCP(); }

 private:
  static HANDLE open(const wchar_t* name) {
    return CreateFileW(name, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                       nullptr, OPEN_EXISTING, 0, nullptr);
  }

  static constexpr DWORD kStd[3] = {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE};
  HANDLE saved_[3]{};
  bool attached_ = false;
};

// A program started in a console of its own, as Explorer starts one;
// optionally with its standard handles on files instead. Ended by its handle
// when the test is done with it, also on failure.
class ConsoleChild {
 public:
  ConsoleChild(std::wstring command_line, const fs::path& cwd,
               const std::optional<fs::path>& files_stem = std::nullopt) {
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    std::vector<HANDLE> files;
    if (files_stem) {
      SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
      const auto file = [&](const std::wstring& suffix, DWORD access, DWORD creation) {
        files.push_back(CreateFileW((files_stem->wstring() + suffix).c_str(), access,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, creation,
                                    FILE_ATTRIBUTE_NORMAL, nullptr));
        return files.back();
      };
      std::ofstream(files_stem->string() + ".in");  // an empty input
      startup.dwFlags = STARTF_USESTDHANDLES;
      startup.hStdInput = file(L".in", GENERIC_READ, OPEN_EXISTING);
      startup.hStdOutput = file(L".out", GENERIC_WRITE, CREATE_ALWAYS);
      startup.hStdError = file(L".err", GENERIC_WRITE, CREATE_ALWAYS);
    }
    started_ =
        CreateProcessW(nullptr, command_line.data(), nullptr, nullptr, files_stem.has_value(),
                       CREATE_NEW_CONSOLE, nullptr, cwd.wstring().c_str(), &startup, &info_) != 0;
    for (HANDLE f : files) CloseHandle(f);
  }
  ~ConsoleChild() {
    if (!started_) return;
    if (WaitForSingleObject(info_.hProcess, 0) == WAIT_TIMEOUT) {
      TerminateProcess(info_.hProcess, 99);
      WaitForSingleObject(info_.hProcess, 10000);
    }
    CloseHandle(info_.hThread);
    CloseHandle(info_.hProcess);
  }
  ConsoleChild(const ConsoleChild&) = delete;
  ConsoleChild& operator=(const ConsoleChild&) = delete;

  bool started() const { return started_; }
  DWORD pid() const { return info_.dwProcessId; }

  std::optional<DWORD> wait_exit(milliseconds timeout) const {
    if (WaitForSingleObject(info_.hProcess, static_cast<DWORD>(timeout.count())) != WAIT_OBJECT_0) {
      return std::nullopt;
    }
    DWORD status = 0;
    GetExitCodeProcess(info_.hProcess, &status);
    return status;
  }

  // Its console's screen, once `line` is its last line (or at the
  // deadline, whatever it shows then); once it is on it anywhere when not
  // `last`.
  std::vector<std::string> wait_for_line(const std::string& line, std::chrono::milliseconds timeout,
                                         bool last = true) const {
    std::vector<std::string> screen;
    poll_until(
        [&] {
          const AttachedConsole console(pid());
          screen = console.screen();
          if (!last) return std::find(screen.begin(), screen.end(), line) != screen.end();
          return !screen.empty() && screen.back() == line;
        },
        timeout, milliseconds(50));
    return screen;
  }

 private:
  PROCESS_INFORMATION info_{};
  bool started_ = false;
};

std::string shown(const std::vector<std::string>& screen) {
  std::string text;
  for (const std::string& line : screen) text += " | " + line + "\n";
  return text;
}

// How long a program that does not wait would take at most to end after
// its last line; one that waits is still there after it.
constexpr milliseconds kEndsAtOnce(1500);

// How the program ended after the test pressed Enter in its console: its
// exit status, and the console's output code page once it had gone (the
// test, still attached, keeps the console).
struct EndedByEnter {
  std::optional<DWORD> status;
  UINT code_page_after = 0;
};

// Once `child` has shown the prompt: checks that it waits there, presses
// Enter in its console and stays attached while it ends. `shown_text` is
// what it showed, for failure messages.
template <typename Child>
EndedByEnter ends_after_enter(Child& child, const std::string& shown_text) {
  EXPECT_FALSE(child.wait_exit(kEndsAtOnce).has_value()) << "it ended without Enter; it showed:\n"
                                                         << shown_text;
  const AttachedConsole console(child.pid());
  EXPECT_TRUE(console.attached()) << "cannot attach to its console";
  EXPECT_TRUE(console.press_enter());
  EndedByEnter ended{child.wait_exit(kEventTimeout)};
  EXPECT_TRUE(ended.status.has_value()) << "Enter did not end it; it showed:\n" << shown_text;
  ended.code_page_after = console.output_code_page();
  return ended;
}

// Whether process `pid` has a window, message-only ones included: the
// toolkit makes its own as the program's main function sets it up.
bool has_window(DWORD pid) {
  if (find_window_of(pid, 0) != nullptr) return true;
  for (HWND w = FindWindowExW(HWND_MESSAGE, nullptr, nullptr, nullptr); w != nullptr;
       w = FindWindowExW(HWND_MESSAGE, w, nullptr, nullptr)) {
    DWORD owner = 0;
    GetWindowThreadProcessId(w, &owner);
    if (owner == pid) return true;
  }
  return false;
}

class ConsoleStart : public WindowsProgramTest {
 protected:
  void TearDown() override {
    WindowsProgramTest::TearDown();
    std::error_code ignored;
    for (const fs::path& folder : folders_) fs::remove_all(folder, ignored);
  }

  // A new, empty working folder. Under Wine the host of a console that
  // closed may keep the folder it was started in a moment longer, so these
  // lie outside the fixture's folder, which the next test's set-up removes.
  fs::path new_folder(const std::string& name) {
    const fs::path folder =
        fs::temp_directory_path() / ("velodial-console-" + std::to_string(GetCurrentProcessId()) +
                                     "-" + std::to_string(folders_.size()) + "-" + name);
    std::error_code ignored;
    fs::remove_all(folder, ignored);
    fs::create_directories(folder);
    folders_.push_back(folder);
    return folder;
  }

  std::wstring velodial_command() const {
    return L"\"" + (dir_ / "velodial.exe").wstring() + L"\"";
  }

  std::vector<fs::path> folders_;
};

// A start-up error: the console keeps its message until Enter.
struct StartupErrorCase {
  const char* name;
  const char* velodial_ini;  // nullptr: an empty folder, without the layout file either
  const char* error_line;    // a line the console shows before the prompt
};

class ConsoleStartupError : public ConsoleStart,
                            public ::testing::WithParamInterface<StartupErrorCase> {};

TEST_P(ConsoleStartupError, WithAConsoleOfItsOwnItWaitsForEnterAfterTheMessage) {
  const fs::path folder = new_folder(GetParam().name);
  if (GetParam().velodial_ini != nullptr) {
    fs::copy_file(dir_ / "dash_reader.ini", folder / "dash_reader.ini");
    std::ofstream(folder / "velodial.ini", std::ios::binary) << GetParam().velodial_ini;
  }
  // The console's host may keep the output files open a moment after the
  // end as well.
  const fs::path output = new_folder(std::string(GetParam().name) + "_output") / "velodial";
  ChildProcess velodial(dir_ / "velodial.exe", {}, folder, output,
                        ChildProcess::Input::own_console);
  ASSERT_TRUE(velodial.wait_for_line(kPressEnterLine, kStartTimeout)) << "no prompt; it said:\n"
                                                                      << velodial.transcript();
  const std::vector<std::string> lines = velodial.out_lines();
  EXPECT_EQ(lines.back(), kPressEnterLine) << velodial.transcript();
  if (GetParam().error_line != nullptr) {
    EXPECT_TRUE(lines.size() >= 2 && lines[lines.size() - 2] == GetParam().error_line)
        << "not after \"" << GetParam().error_line << "\"; it said:\n"
        << velodial.transcript();
  }
  EXPECT_EQ(ends_after_enter(velodial, velodial.transcript()).status, std::optional<DWORD>(1));
}

INSTANTIATE_TEST_SUITE_P(
    Errors, ConsoleStartupError,
    ::testing::Values(StartupErrorCase{"no_settings_at_all", nullptr,
                                       "Configuration file not found!"},
                      StartupErrorCase{"malformed_settings",
                                       "[General]\nloop_ms = 16\nthis is no setting\n", nullptr}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ConsoleStart, WithAConsoleOfItsOwnItWaitsForEnterAtTheEndOfARun) {
  const ConsoleChild velodial(velodial_command(), dir_);
  ASSERT_TRUE(velodial.started());
  // Not its overlay: Velodial makes that window only once it shows it over
  // the game, and the game comes after the ready line.
  ASSERT_TRUE(poll_until([&] { return has_window(velodial.pid()); }, kStartTimeout))
      << "velodial.exe made no window";
  std::vector<std::string> screen = velodial.wait_for_line(kReadyLine, kStartTimeout);
  ASSERT_TRUE(!screen.empty() && screen.back() == kReadyLine) << shown(screen);
  {
    // The console shows Velodial's lines as UTF-8 while it runs.
    const AttachedConsole console(velodial.pid());
    EXPECT_EQ(console.output_code_page(), static_cast<UINT>(CP_UTF8));
  }

  std::vector<std::wstring> args;
  for (const std::string& arg : demo::frozen_demo_arguments(
           quiet_dashboard(), demo::kDefaultWindowWidth, demo::kDefaultWindowHeight)) {
    args.push_back(widen(arg));
  }
  {
    // Its output files, too, may stay open a moment after a failure ended it.
    const fs::path demo_folder = new_folder("demo");
    ChildProcess demo(env_path("VELODIAL_E2E_DEMO"), args, demo_folder, demo_folder / "demo");
    ASSERT_TRUE(demo.wait_for_line(kDemoReadyLine, kStartTimeout)) << "the demo did not start";
    // The lines about the cockpit view may follow it at once.
    screen = velodial.wait_for_line(kDetectedLine, kEventTimeout, false);
    ASSERT_NE(std::find(screen.begin(), screen.end(), kDetectedLine), screen.end())
        << shown(screen);
    const HWND game = find_window_of(demo.pid(), 0, widen(demo::kWindowTitle));
    ASSERT_NE(game, nullptr);
    PostMessageW(game, WM_CLOSE, 0, 0);
    ASSERT_TRUE(demo.wait_exit(kEventTimeout).has_value()) << "the demo did not close";
  }
  screen = velodial.wait_for_line(kPressEnterLine, kEventTimeout);
  ASSERT_TRUE(!screen.empty() && screen.back() == kPressEnterLine)
      << "no prompt; the console shows:\n"
      << shown(screen);
  EXPECT_TRUE(screen.size() >= 2 && screen[screen.size() - 2] == kEndingLine) << shown(screen);
  const EndedByEnter ended = ends_after_enter(velodial, shown(screen));
  EXPECT_EQ(ended.status, std::optional<DWORD>(0));
  // The code page the console had before, a new console's (the OEM one).
  EXPECT_EQ(ended.code_page_after, GetOEMCP());
}

// Started from cmd (sharing cmd's console), or by a program that gives it
// files for its standard handles, the same start-up error ends it at once.
TEST_F(ConsoleStart, SharingAConsoleOrFedThroughFilesItEndsAtOnce) {
  const fs::path folder = new_folder("empty");
  {
    const ConsoleChild cmd(L"cmd.exe /c " + velodial_command(), folder);
    ASSERT_TRUE(cmd.started());
    EXPECT_EQ(cmd.wait_exit(kStartTimeout), std::optional<DWORD>(1))
        << "velodial.exe in cmd's console did not end at once";
  }
  {
    const ConsoleChild velodial(velodial_command(), folder, folder / "fed");
    ASSERT_TRUE(velodial.started());
    EXPECT_EQ(velodial.wait_exit(kStartTimeout), std::optional<DWORD>(1))
        << "velodial.exe fed through files did not end at once";
    std::ifstream out(folder / "fed.out", std::ios::binary);
    const std::string said(std::istreambuf_iterator<char>(out), {});
    EXPECT_NE(said.find("Configuration file not found!"), std::string::npos) << said;
    EXPECT_EQ(said.find(kPressEnterLine), std::string::npos) << said;
  }
}

}  // namespace
}  // namespace velodial::test
