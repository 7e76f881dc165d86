#pragma once

#include <windows.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "core/image.h"
#include "platform/window_system.h"

namespace velodial::test {

// A key message as the window received it. The SYS forms (sent while alt is
// held) are folded into the plain ones: the key and its codes are what count.
struct KeyMessage {
  bool down = false;
  unsigned vk = 0;
  unsigned scan = 0;
  bool extended = false;
  friend bool operator==(const KeyMessage&, const KeyMessage&) = default;
};
std::string describe(const std::vector<KeyMessage>& messages);

struct WindowOptions {
  int x = 40;
  int y = 30;
  DWORD style = WS_OVERLAPPEDWINDOW;
  DWORD ex_style = 0;
  bool shown = true;
  // Leaves its own surface black and draws the picture only when asked to
  // print it (WM_PRINTCLIENT): like a window whose picture GDI cannot read
  // but which answers PrintWindow.
  bool draws_only_when_printed = false;
};

// A top-level window of this process that paints a given picture into its
// client area and records the key messages it receives.
class TestWindow {
 public:
  TestWindow(const std::wstring& title, int client_width, int client_height,
             WindowOptions options = {});
  ~TestWindow();
  TestWindow(const TestWindow&) = delete;
  TestWindow& operator=(const TestWindow&) = delete;

  HWND hwnd() const { return hwnd_; }
  WindowHandle handle() const;

  // Paints `picture` (client size) and waits until the window has drawn it.
  void show_picture(const Image& picture);
  // Fills the client area with one colour.
  void fill(Rgb colour);
  // Gives the window a new client size (the picture turns black).
  bool resize_client(int width, int height);

  // Brings the window in front with the keyboard focus; false if the
  // system would not.
  bool take_focus();

  void close();

  const std::vector<KeyMessage>& keys() const { return keys_; }
  void clear_keys() { keys_.clear(); }

 private:
  static LRESULT CALLBACK window_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam);
  LRESULT handle_message(UINT message, WPARAM wparam, LPARAM lparam);
  void draw(HDC dc, bool black) const;

  HWND hwnd_ = nullptr;
  DWORD style_ = 0;
  DWORD ex_style_ = 0;
  bool draws_only_when_printed_ = false;
  int width_ = 0;
  int height_ = 0;
  std::vector<std::uint32_t> bgrx_;  // top-down, what WM_PAINT draws
  std::vector<KeyMessage> keys_;
};

// Dispatches this thread's messages until `done` holds or the time is up.
bool pump_until(const std::function<bool()>& done,
                std::chrono::milliseconds timeout = std::chrono::seconds(10));

// Whether this program runs under Wine rather than Windows.
bool running_under_wine();

// A picture in which a pixel shifted by one in any direction, a swapped
// channel or a flipped row shows.
Image test_pattern(int width, int height);

}  // namespace velodial::test
