// Velodial's Win32 capture against its floor, in one run, for a DOSBox-sized
// window and a large one. The floor is what any capture of a window's own
// pixels through GDI must do: one BitBlt out of the window's device context
// and one GetDIBits into memory, with every context and bitmap made before
// the clock starts. Both are timed in alternating rounds, so that a busy
// machine slows both alike, and the ratio of each round is kept; the median
// round decides.
//
//   velodial_capture_win32_bench.exe [--rounds N]

#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "core/image.h"
#include "platform/platform.h"
#include "platform/win32/gdi_handles.h"
#include "platform/window_capture.h"

namespace {

using velodial::Image;
using velodial::WindowHandle;
using Clock = std::chrono::steady_clock;

constexpr double kGoal = 1.1;

struct Size {
  int width;
  int height;
};
// A DOSBox window at normal2x, and a large window that still fits, frame
// and all, on the 1920 x 1200 virtual screen.
constexpr Size kSizes[] = {{640, 400}, {1600, 1000}};

void print_line(const std::string& line) {
  std::fputs((line + "\n").c_str(), stdout);
  std::fflush(stdout);
}

// A window of this program that paints a picture that is not all one
// colour, so that nothing can shortcut the copy.
class BenchWindow {
 public:
  explicit BenchWindow(Size size) : size_(size) {
    pixels_.resize(static_cast<std::size_t>(size.width) * static_cast<std::size_t>(size.height));
    for (int y = 0; y < size.height; ++y) {
      for (int x = 0; x < size.width; ++x) {
        pixels_[static_cast<std::size_t>(y) * static_cast<std::size_t>(size.width) +
                static_cast<std::size_t>(x)] =
            static_cast<std::uint32_t>((x / 16 * 977 + y / 16 * 131) & 0xFFFFFF);
      }
    }
    static const bool registered = [] {
      WNDCLASSEXW wc{};
      wc.cbSize = sizeof(wc);
      wc.lpfnWndProc = &BenchWindow::window_proc;
      wc.hInstance = GetModuleHandleW(nullptr);
      wc.lpszClassName = L"VelodialCaptureBenchWindow";
      return RegisterClassExW(&wc) != 0;
    }();
    if (!registered) return;
    RECT outer{0, 0, size.width, size.height};
    AdjustWindowRectEx(&outer, WS_OVERLAPPEDWINDOW, FALSE, 0);
    hwnd_ =
        CreateWindowExW(0, L"VelodialCaptureBenchWindow", L"DOSBox INDYCAR", WS_OVERLAPPEDWINDOW, 0,
                        0, outer.right - outer.left, outer.bottom - outer.top, nullptr, nullptr,
                        GetModuleHandleW(nullptr), this);
    if (hwnd_ == nullptr) return;
    ShowWindow(hwnd_, SW_SHOWNORMAL);
    UpdateWindow(hwnd_);
  }
  ~BenchWindow() {
    if (hwnd_ != nullptr) DestroyWindow(hwnd_);
  }
  BenchWindow(const BenchWindow&) = delete;
  BenchWindow& operator=(const BenchWindow&) = delete;

  HWND hwnd() const { return hwnd_; }
  WindowHandle handle() const {
    return WindowHandle{static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(hwnd_))};
  }
  // The pixel the window paints at (x, y), as GDI hands it over.
  std::uint32_t painted(int x, int y) const {
    return pixels_[static_cast<std::size_t>(y) * static_cast<std::size_t>(size_.width) +
                   static_cast<std::size_t>(x)];
  }

 private:
  static LRESULT CALLBACK window_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == WM_NCCREATE) {
      const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lparam);
      SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
    }
    auto* self = reinterpret_cast<BenchWindow*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    if (self != nullptr && message == WM_ERASEBKGND) return 1;
    if (self != nullptr && message == WM_PAINT) {
      PAINTSTRUCT ps;
      const HDC dc = BeginPaint(hwnd, &ps);
      const BITMAPINFO info = velodial::win32::top_down_bgrx(self->size_.width, self->size_.height);
      SetDIBitsToDevice(dc, 0, 0, static_cast<DWORD>(self->size_.width),
                        static_cast<DWORD>(self->size_.height), 0, 0, 0,
                        static_cast<UINT>(self->size_.height), self->pixels_.data(), &info,
                        DIB_RGB_COLORS);
      EndPaint(hwnd, &ps);
      return 0;
    }
    return DefWindowProcW(hwnd, message, wparam, lparam);
  }

  Size size_;
  std::vector<std::uint32_t> pixels_;
  HWND hwnd_ = nullptr;
};

void pump_messages(std::chrono::milliseconds for_how_long) {
  const auto end = Clock::now() + for_how_long;
  do {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
    Sleep(1);
  } while (Clock::now() < end);
}

// The floor's GDI objects, made once: the window's context, a memory context
// and a bitmap of the client's size.
class BareCopy {
 public:
  BareCopy(HWND window, Size size) : window_(window), size_(size) {
    RECT outer{};
    RECT client{};
    GetWindowRect(window, &outer);
    GetClientRect(window, &client);
    frame_ = velodial::frame_geometry(
        velodial::ScreenRect{outer.left, outer.top, outer.right, outer.bottom},
        velodial::ClientSize{client.right, client.bottom});
    window_dc_ = GetWindowDC(window);
    memory_dc_ = CreateCompatibleDC(window_dc_);
    bitmap_ = CreateCompatibleBitmap(window_dc_, size.width, size.height);
    info_ = velodial::win32::top_down_bgrx(size.width, size.height);
    bits_.resize(static_cast<std::size_t>(size.width) * static_cast<std::size_t>(size.height));
  }
  ~BareCopy() {
    if (bitmap_ != nullptr) DeleteObject(bitmap_);
    if (memory_dc_ != nullptr) DeleteDC(memory_dc_);
    if (window_dc_ != nullptr) ReleaseDC(window_, window_dc_);
  }
  BareCopy(const BareCopy&) = delete;
  BareCopy& operator=(const BareCopy&) = delete;

  bool ready() const {
    return window_dc_ != nullptr && memory_dc_ != nullptr && bitmap_ != nullptr;
  }

  // One BitBlt and one GetDIBits; the bitmap is out of the memory context
  // for GetDIBits, as GDI asks.
  bool copy() {
    const HGDIOBJ previous = SelectObject(memory_dc_, bitmap_);
    const BOOL blitted = BitBlt(memory_dc_, 0, 0, size_.width, size_.height, window_dc_,
                                frame_.border, frame_.title, SRCCOPY);
    SelectObject(memory_dc_, previous);
    return blitted != FALSE && GetDIBits(memory_dc_, bitmap_, 0, static_cast<UINT>(size_.height),
                                         bits_.data(), &info_, DIB_RGB_COLORS) == size_.height;
  }
  const std::uint32_t* bits() const { return bits_.data(); }

 private:
  HWND window_;
  Size size_;
  velodial::FrameGeometry frame_;
  HDC window_dc_ = nullptr;
  HDC memory_dc_ = nullptr;
  HBITMAP bitmap_ = nullptr;
  BITMAPINFO info_{};
  std::vector<std::uint32_t> bits_;
};

// Seconds per call of `work` over `calls` calls; negative when a call failed.
template <typename Work>
double seconds_per_call(Work&& work, int calls) {
  const auto start = Clock::now();
  for (int i = 0; i < calls; ++i) {
    if (!work()) return -1.0;
  }
  return std::chrono::duration<double>(Clock::now() - start).count() / calls;
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2.0;
}

std::string format(const char* pattern, double a, double b = 0.0, double c = 0.0) {
  char text[160];
  std::snprintf(text, sizeof text, pattern, a, b, c);
  return text;
}

// Runs one size; false when a capture failed or showed the wrong picture.
bool run(velodial::WindowSystem& windows, Size size, int rounds, bool& goal_met) {
  const std::string label = std::to_string(size.width) + "x" + std::to_string(size.height);
  BenchWindow window(size);
  if (window.hwnd() == nullptr) {
    print_line("capture bench " + label + ": could not create the window");
    return false;
  }
  pump_messages(std::chrono::milliseconds(300));
  BareCopy floor(window.hwnd(), size);
  if (!floor.ready()) {
    print_line("capture bench " + label + ": could not make the floor's GDI objects");
    return false;
  }
  Image image;
  auto capture = [&] { return velodial::capture_window(windows, window.handle(), image); };
  auto bare = [&] { return floor.copy(); };

  // Both must read the window's own picture, or the figures mean nothing.
  if (!capture() || !bare()) {
    print_line("capture bench " + label + ": a capture failed");
    return false;
  }
  for (const auto& [x, y] : {std::pair{0, 0}, std::pair{size.width - 1, size.height - 1},
                             std::pair{size.width / 2 + 3, size.height / 3 + 5}}) {
    const velodial::Rgb seen = image.pixel(x, y);
    const std::uint32_t expected = window.painted(x, y);
    const std::uint32_t got =
        (std::uint32_t{seen.r} << 16) | (std::uint32_t{seen.g} << 8) | std::uint32_t{seen.b};
    const std::uint32_t floor_got =
        floor.bits()[static_cast<std::size_t>(y) * static_cast<std::size_t>(size.width) +
                     static_cast<std::size_t>(x)] &
        0xFFFFFF;
    if (got != expected || floor_got != expected) {
      print_line("capture bench " + label + ": the captures do not show the window's picture");
      return false;
    }
  }

  // Calls per batch: about 50 ms of the floor's work.
  const double warm = seconds_per_call(bare, 20);
  seconds_per_call(capture, 20);
  const int calls = std::clamp(static_cast<int>(0.05 / std::max(warm, 1e-6)), 5, 5000);

  std::vector<double> capture_times;
  std::vector<double> floor_times;
  std::vector<double> ratios;
  for (int round = 0; round < rounds; ++round) {
    // Alternating which goes first, so neither always runs on a warm cache.
    double c = 0.0;
    double f = 0.0;
    if (round % 2 == 0) {
      c = seconds_per_call(capture, calls);
      f = seconds_per_call(bare, calls);
    } else {
      f = seconds_per_call(bare, calls);
      c = seconds_per_call(capture, calls);
    }
    if (c < 0.0 || f < 0.0) {
      print_line("capture bench " + label + ": a capture failed while timed");
      return false;
    }
    capture_times.push_back(c);
    floor_times.push_back(f);
    ratios.push_back(c / f);
  }
  const double ratio = median(ratios);
  const bool met = ratio <= kGoal;
  goal_met = goal_met && met;
  print_line("capture/" + label +
             format(": %.1f us per capture, floor (BitBlt + GetDIBits) %.1f us",
                    median(capture_times) * 1e6, median(floor_times) * 1e6));
  print_line("capture/" + label + format(": ratio %.3f (median of %.0f rounds of ", ratio, rounds) +
             std::to_string(calls) + format(" calls; goal at most %.2f: ", kGoal) +
             (met ? "met)" : "missed)"));
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  int rounds = 21;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--rounds") == 0 && i + 1 < argc) {
      rounds = std::max(1, std::atoi(argv[++i]));
    } else {
      print_line("usage: velodial_capture_win32_bench [--rounds N]");
      return 2;
    }
  }
  velodial::Platform platform;
  try {
    platform = velodial::open_platform();
  } catch (const velodial::StartupError& e) {
    print_line(std::string("capture bench: ") + e.what());
    return 1;
  }
  bool goal_met = true;
  for (const Size size : kSizes) {
    if (!run(*platform.windows, size, rounds, goal_met)) return 1;
  }
  print_line(goal_met ? "capture bench: every capture within the goal"
                      : "capture bench: a capture missed the goal");
  return 0;
}
