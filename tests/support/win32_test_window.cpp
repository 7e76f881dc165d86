/*
 * Provides a real window for tests that paints a known picture and records the keys it gets. The
 * pixels live in bgrx_, which show_picture fills and draw copies out, for WM_PAINT as well as
 * WM_PRINTCLIENT. Messages reach the object through the pointer in the window's user data, and
 * they are dispatched on the thread that created the window, so a test must call pump_until,
 * directly or through take_focus, to receive posted ones such as keys.
 */
#include "win32_test_window.h"

#include <algorithm>
#include <cstdio>
#include <stdexcept>

#include "platform/win32/gdi_handles.h"

namespace velodial::test {

namespace {

constexpr wchar_t class_name[] = L"VelodialWin32TestWindow";

void register_class() {
  // The static's initializer runs once per process, since registering the same class name twice
  // fails. The result is kept, so after a failure later calls throw too.
  static const bool registered = [] {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof(wc);
    wc.lpfnWndProc = &DefWindowProcW;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
    wc.lpszClassName = class_name;
    return RegisterClassExW(&wc) != 0;
  }();
  if (!registered) throw std::runtime_error("RegisterClassExW failed");
}

}  // namespace

std::string describe(const std::vector<KeyMessage>& messages) {
  std::string out;
  for (const KeyMessage& m : messages) {
    char line[80];
    // A press of A reads "down vk=0x41 scan=0x1E; ".
    std::snprintf(line, sizeof line, "%s vk=0x%02X scan=0x%02X%s; ", m.down ? "down" : "up", m.vk,
                  m.scan, m.extended ? " extended" : "");
    out += line;
  }
  return out.empty() ? "(none)" : out;
}

TestWindow::TestWindow(const std::wstring& title, int client_width, int client_height,
                       WindowOptions options)
    : style_(options.style),
      ex_style_(options.ex_style),
      draws_only_when_printed_(options.draws_only_when_printed),
      width_(client_width),
      height_(client_height),
      bgrx_(static_cast<std::size_t>(client_width) * static_cast<std::size_t>(client_height), 0) {
  register_class();
  RECT outer{0, 0, client_width, client_height};
  // Grows the wanted client size by the frame that these styles bring, because CreateWindowExW
  // takes the outer size.
  AdjustWindowRectEx(&outer, options.style, FALSE, options.ex_style);
  hwnd_ = CreateWindowExW(options.ex_style, class_name, title.c_str(), options.style, options.x,
                          options.y, outer.right - outer.left, outer.bottom - outer.top, nullptr,
                          nullptr, GetModuleHandleW(nullptr), nullptr);
  if (hwnd_ == nullptr) throw std::runtime_error("CreateWindowExW failed");
  // The pointer is stored before window_proc is installed, so the first message there already
  // finds its object. Messages sent during creation went to DefWindowProcW, the class's own
  // procedure.
  SetWindowLongPtrW(hwnd_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
  SetWindowLongPtrW(hwnd_, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&TestWindow::window_proc));
  if (options.shown) {
    ShowWindow(hwnd_, SW_SHOWNORMAL);
    UpdateWindow(hwnd_);
  }
}

TestWindow::~TestWindow() { close(); }

WindowHandle TestWindow::handle() const {
  return WindowHandle{static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(hwnd_))};
}

// May be called more than once: the destructor calls it again after a test has closed the window,
// and the null handle makes that a no-op.
void TestWindow::close() {
  if (hwnd_ == nullptr) return;
  // With the pointer cleared, the messages that DestroyWindow sends take the default path instead
  // of reaching this object.
  SetWindowLongPtrW(hwnd_, GWLP_USERDATA, 0);
  DestroyWindow(hwnd_);
  hwnd_ = nullptr;
  // A zero timeout makes one pass over the queue, dispatching what is already waiting.
  pump_until([] { return false; }, std::chrono::milliseconds(0));
}

void TestWindow::show_picture(const Image& picture) {
  for (int y = 0; y < height_; ++y) {
    for (int x = 0; x < width_; ++x) {
      // Where the picture is smaller than the client area, the rest gets a default Rgb.
      const Rgb c = picture.contains(x, y) ? picture.pixel(x, y) : Rgb{};
      // Packs 0x00RRGGBB, which lies in little-endian memory as blue, green, red, unused. Red
      // 0x12, green 0x34, blue 0x56 become 0x00123456, stored as 56 34 12 00.
      bgrx_[static_cast<std::size_t>(y) * static_cast<std::size_t>(width_) +
            static_cast<std::size_t>(x)] =
          (std::uint32_t{c.r} << 16) | (std::uint32_t{c.g} << 8) | std::uint32_t{c.b};
    }
  }
  InvalidateRect(hwnd_, nullptr, FALSE);
  // Sends WM_PAINT straight to the window procedure, so a visible window has drawn by the time
  // this returns, without a message loop.
  UpdateWindow(hwnd_);
}

void TestWindow::fill(Rgb colour) {
  Image picture(width_, height_);
  for (int y = 0; y < height_; ++y) {
    for (int x = 0; x < width_; ++x) picture.set_pixel(x, y, colour);
  }
  show_picture(picture);
}

bool TestWindow::resize_client(int width, int height) {
  RECT outer{0, 0, width, height};
  AdjustWindowRectEx(&outer, style_, FALSE, ex_style_);
  // draw reads width_ x height_ pixels from bgrx_, so all three change together, and before
  // SetWindowPos can send messages that lead to a repaint.
  width_ = width;
  height_ = height;
  bgrx_.assign(static_cast<std::size_t>(width) * static_cast<std::size_t>(height), 0);
  return SetWindowPos(hwnd_, nullptr, 0, 0, outer.right - outer.left, outer.bottom - outer.top,
                      SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE) != FALSE;
}

bool TestWindow::take_focus() {
  SetForegroundWindow(hwnd_);
  SetActiveWindow(hwnd_);
  SetFocus(hwnd_);
  // The requests may be refused or take effect late, so the outcome is read back while messages
  // are dispatched.
  return pump_until([this] { return GetForegroundWindow() == hwnd_ && GetFocus() == hwnd_; });
}

LRESULT CALLBACK TestWindow::window_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  auto* self = reinterpret_cast<TestWindow*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  if (self == nullptr) return DefWindowProcW(hwnd, message, wparam, lparam);
  return self->handle_message(message, wparam, lparam);
}

LRESULT TestWindow::handle_message(UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_KEYDOWN:
    case WM_KEYUP:
    case WM_SYSKEYDOWN:
    case WM_SYSKEYUP: {
      // For key messages, bits 16 to 23 of lParam hold the scan code and bit 24 the extended flag:
      // 0x014B0001 gives scan 0x4B, extended.
      const auto bits = static_cast<std::uint32_t>(lparam);
      keys_.push_back(KeyMessage{message == WM_KEYDOWN || message == WM_SYSKEYDOWN,
                                 static_cast<unsigned>(wparam), (bits >> 16) & 0xFF,
                                 ((bits >> 24) & 1) != 0});
      // Not to the default handler: alt and F10 would open the (absent)
      // window menu and take the next keys.
      return 0;
    }
    case WM_ERASEBKGND:
      return 1;  // WM_PAINT covers every pixel
    case WM_PAINT: {
      PAINTSTRUCT ps;
      // BeginPaint also marks the area as painted. Without it WM_PAINT would keep coming back and
      // the inner loop of pump_until would not run dry.
      const HDC dc = BeginPaint(hwnd_, &ps);
      draw(dc, draws_only_when_printed_);
      EndPaint(hwnd_, &ps);
      return 0;
    }
    case WM_PRINTCLIENT:
      // WM_PRINTCLIENT brings its target context in wparam. Passing false draws the picture here
      // even when WM_PAINT is told to draw black.
      draw(reinterpret_cast<HDC>(wparam), false);
      return 0;
    default:
      return DefWindowProcW(hwnd_, message, wparam, lparam);
  }
}

void TestWindow::draw(HDC dc, bool black) const {
  if (black) {
    const RECT all{0, 0, width_, height_};
    FillRect(dc, &all, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
    return;
  }
  const BITMAPINFO info = win32::top_down_bgrx(width_, height_);
  SetDIBitsToDevice(dc, 0, 0, static_cast<DWORD>(width_), static_cast<DWORD>(height_), 0, 0, 0,
                    static_cast<UINT>(height_), bgrx_.data(), &info, DIB_RGB_COLORS);
}

// Drains the queue before asking `done`, so the condition sees the effect of the messages already
// there, and asks at least once even with a zero timeout.
bool pump_until(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (true) {
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&message);
      DispatchMessageW(&message);
    }
    if (done()) return true;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    // Wakes at the next message or after a short while, to test `done` again.
    MsgWaitForMultipleObjects(
        0, nullptr, FALSE, static_cast<DWORD>(std::min<long long>(left.count(), 10)), QS_ALLINPUT);
  }
}

// Wine's ntdll exports wine_get_version and that of Windows does not. The library is loaded in
// every Windows process, so looking up its handle is enough.
bool running_under_wine() {
  const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

Image test_pattern(int width, int height) {
  Image picture(width, height);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      // The casts wrap at 256. Pixel (0, 0) is (0, 0, 64), (1, 0) is (3, 0, 65) and (0, 1) is (1,
      // 5, 65), so neighbours and channels differ.
      picture.set_pixel(
          x, y,
          Rgb{static_cast<std::uint8_t>(x * 3 + y), static_cast<std::uint8_t>(y * 5 + x / 7),
              static_cast<std::uint8_t>((x ^ y) + 64)});
    }
  }
  return picture;
}

}  // namespace velodial::test
