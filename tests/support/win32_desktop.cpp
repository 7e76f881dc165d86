/*
 * Looks up windows, injects keys and turns handles, rectangles and settings into text or numbers
 * for the tests. Both window searches run EnumWindows with a lambda that reaches the caller's
 * local Search through LPARAM, and tap and chord are built from send_key. No state is kept between
 * calls, so an answer holds just for the moment it was asked. send_key and int_setting report
 * failure through GoogleTest and need a running test.
 */
#include "win32_desktop.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

namespace velodial::test {

std::filesystem::path env_path(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? std::filesystem::path(value) : std::filesystem::path();
}

std::wstring widen(const std::string& s) { return std::wstring(s.begin(), s.end()); }

std::string narrow(const std::wstring& s) {
  std::string out;
  for (wchar_t c : s) out.push_back(c < 128 ? static_cast<char>(c) : '?');
  return out;
}

// Titles longer than 255 characters are cut to fit the buffer with its terminator.
std::wstring title_of(HWND w) {
  wchar_t text[256] = {};
  GetWindowTextW(w, text, 256);
  return text;
}

std::string describe(const RECT& r) {
  return "(" + std::to_string(r.left) + ", " + std::to_string(r.top) + ") " +
         std::to_string(r.right - r.left) + " x " + std::to_string(r.bottom - r.top);
}

std::string describe_front(HWND game) {
  const HWND front = GetForegroundWindow();
  std::string text = std::string("the game's window is ") +
                     (IsWindowVisible(game) != FALSE ? "shown" : "hidden") +
                     (IsIconic(game) != FALSE ? ", minimized" : "") +
                     (front == game ? ", in front" : ", not in front");
  if (front != game) {
    // Title and process number start empty, so a query that fails, as when no window is in front,
    // prints "" and 0.
    char title[256] = {};
    GetWindowTextA(front, title, sizeof title);
    DWORD pid = 0;
    GetWindowThreadProcessId(front, &pid);
    text += "; in front: \"" + std::string(title) + "\" of process " + std::to_string(pid);
  }
  return text + "\n";
}

HWND find_window_of(DWORD pid, DWORD ex_style, const std::wstring& title) {
  struct Search {
    DWORD pid;
    DWORD ex_style;
    std::wstring title;
    HWND found;
  } search{pid, ex_style, title, nullptr};
  EnumWindows(
      [](HWND hwnd, LPARAM data) -> BOOL {
        auto& s = *reinterpret_cast<Search*>(data);
        DWORD owner = 0;
        GetWindowThreadProcessId(hwnd, &owner);
        if (owner != s.pid) return TRUE;
        // All requested bits must be set and others may be too; with 0 the test is 0 != 0, so no
        // window is turned away.
        if ((static_cast<DWORD>(GetWindowLongW(hwnd, GWL_EXSTYLE)) & s.ex_style) != s.ex_style)
          return TRUE;
        if (!s.title.empty()) {
          wchar_t text[256] = {};
          GetWindowTextW(hwnd, text, 256);
          if (s.title != text) return TRUE;
        }
        s.found = hwnd;
        // FALSE ends the enumeration, so the first match in EnumWindows order wins.
        return FALSE;
      },
      reinterpret_cast<LPARAM>(&search));
  return search.found;
}

std::vector<HWND> windows_of(DWORD pid) {
  struct Search {
    DWORD pid;
    std::vector<HWND> found;
  } search{pid, {}};
  EnumWindows(
      [](HWND hwnd, LPARAM data) -> BOOL {
        auto& s = *reinterpret_cast<Search*>(data);
        DWORD owner = 0;
        GetWindowThreadProcessId(hwnd, &owner);
        if (owner == s.pid) s.found.push_back(hwnd);
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&search));
  return search.found;
}

void send_key(WORD vk, bool down) {
  INPUT input{};
  input.type = INPUT_KEYBOARD;
  input.ki.wVk = vk;
  input.ki.wScan = static_cast<WORD>(MapVirtualKeyW(vk, MAPVK_VK_TO_VSC));
  input.ki.dwFlags = down ? 0 : KEYEVENTF_KEYUP;
  // ASSERT_EQ leaves just this function: tap and chord still send their remaining events after a
  // failure.
  ASSERT_EQ(SendInput(1, &input, sizeof input), 1u);
}

void tap(WORD vk) {
  send_key(vk, true);
  send_key(vk, false);
}

// The modifier goes down first and up last, so both events of the other key arrive while it is
// held.
void chord(WORD modifier, WORD vk) {
  send_key(modifier, true);
  send_key(vk, true);
  send_key(vk, false);
  send_key(modifier, false);
}

RECT expected_overlay_rect(HWND game, const CropBox& box, int x_adjustment) {
  RECT outer{};
  RECT client{};
  GetWindowRect(game, &outer);
  GetClientRect(game, &client);
  // Takes the bottom border to be as thick as the side ones. An outer size of 816 x 639 around a
  // client area of 800 x 600 gives border 8 and title 639 - 600 - 8 = 31.
  const int border = ((outer.right - outer.left) - client.right) / 2;
  const int title = (outer.bottom - outer.top) - client.bottom - border;
  const int x = outer.left + x_adjustment + box.left;
  const int y = outer.top + title + box.top;
  return RECT{x, y, x + (box.right - box.left), y + (box.bottom - box.top)};
}

int int_setting(const std::filesystem::path& ini, const std::string& key) {
  std::ifstream in(ini);
  for (std::string line; std::getline(in, line);) {
    const std::size_t start = line.find_first_not_of(" \t");
    if (start == std::string::npos || line.compare(start, key.size(), key) != 0) continue;
    const std::size_t eq = line.find('=', start + key.size());
    // The first non-blank after the key must be the equals sign; otherwise key "width" would also
    // accept "width_max = 5".
    if (eq == std::string::npos || line.find_first_not_of(" \t", start + key.size()) != eq) {
      continue;
    }
    // stoi skips leading blanks and stops after the digits, so "= 12 px" gives 12; it throws when
    // no number follows.
    return std::stoi(line.substr(eq + 1));
  }
  ADD_FAILURE() << ini.string() << " sets no " << key;
  return 0;
}

}  // namespace velodial::test
