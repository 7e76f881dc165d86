#include "platform/win32/win32_window_system.h"

#include <windows.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <string>

#include "platform/window_capture.h"

namespace velodial::win32 {

namespace {

HWND to_hwnd(WindowHandle window) {
  return reinterpret_cast<HWND>(static_cast<std::uintptr_t>(window.value));
}

WindowHandle to_handle(HWND window) {
  return WindowHandle{static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(window))};
}

std::string to_utf8(const wchar_t* text, int length) {
  if (length <= 0) return {};
  const int bytes = WideCharToMultiByte(CP_UTF8, 0, text, length, nullptr, 0, nullptr, nullptr);
  if (bytes <= 0) return {};
  std::string out(static_cast<std::size_t>(bytes), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text, length, out.data(), bytes, nullptr, nullptr);
  return out;
}

std::string window_title(HWND window) {
  const int length = GetWindowTextLengthW(window);
  if (length <= 0) return {};
  std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
  // The title may have shrunk since its length was asked: use what was copied.
  const int copied = GetWindowTextW(window, text.data(), length + 1);
  return to_utf8(text.data(), copied);
}

// The file name of the executable process `id` runs; empty when the process
// is gone or keeps it to itself.
std::string program_of_process(DWORD id) {
  const HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, id);
  if (process == nullptr) return {};
  // Room for the longest path Windows allows, not only MAX_PATH.
  std::wstring path(32768, L'\0');
  DWORD length = static_cast<DWORD>(path.size());
  const BOOL read = QueryFullProcessImageNameW(process, 0, path.data(), &length);
  CloseHandle(process);
  if (read == FALSE) return {};
  path.resize(length);
  const std::size_t slash = path.find_last_of(L"\\/");
  const std::wstring name = slash == std::wstring::npos ? path : path.substr(slash + 1);
  return to_utf8(name.data(), static_cast<int>(name.size()));
}

// The calls that let this program measure a window the way the window
// measures itself, looked up at run time: Windows before 10 (1607) has none.
struct DpiCalls {
  using WindowContext = DPI_AWARENESS_CONTEXT(WINAPI*)(HWND);
  using ThreadContext = DPI_AWARENESS_CONTEXT(WINAPI*)(DPI_AWARENESS_CONTEXT);
  WindowContext window_context = nullptr;
  ThreadContext set_thread_context = nullptr;
};

template <typename Function>
Function user32_call(const char* name) {
  const HMODULE user32 = GetModuleHandleW(L"user32.dll");
  if (user32 == nullptr) return nullptr;
  // GetProcAddress gives every function one type; through a plain function
  // pointer type, the cast back to the real one is well defined.
  return reinterpret_cast<Function>(reinterpret_cast<void (*)()>(GetProcAddress(user32, name)));
}

const DpiCalls& dpi_calls() {
  static const DpiCalls calls{user32_call<DpiCalls::WindowContext>("GetWindowDpiAwarenessContext"),
                              user32_call<DpiCalls::ThreadContext>("SetThreadDpiAwarenessContext")};
  return calls;
}

BOOL CALLBACK collect_window(HWND window, LPARAM into) {
  auto* windows = reinterpret_cast<std::vector<TopLevelWindow>*>(into);
  windows->push_back(TopLevelWindow{to_handle(window), window_title(window)});
  return TRUE;
}

}  // namespace

std::optional<OwnGeometry> own_geometry_of(HWND window) {
  const DpiCalls& calls = dpi_calls();
  if (calls.window_context == nullptr || calls.set_thread_context == nullptr) return std::nullopt;
  const DPI_AWARENESS_CONTEXT own = calls.window_context(window);
  if (own == nullptr) return std::nullopt;
  // This thread measures in the window's terms for the two questions only.
  const DPI_AWARENESS_CONTEXT ours = calls.set_thread_context(own);
  if (ours == nullptr) return std::nullopt;
  RECT outer;
  RECT client;
  const bool measured =
      GetWindowRect(window, &outer) != FALSE && GetClientRect(window, &client) != FALSE;
  calls.set_thread_context(ours);
  if (!measured) return std::nullopt;
  return OwnGeometry{ScreenRect{outer.left, outer.top, outer.right, outer.bottom},
                     ClientSize{client.right - client.left, client.bottom - client.top}};
}

const std::vector<TopLevelWindow>& Win32WindowSystem::top_level_windows() {
  listed_.clear();
  EnumWindows(collect_window, reinterpret_cast<LPARAM>(&listed_));
  return listed_;
}

const WindowOwner& Win32WindowSystem::owner_of(WindowHandle window) {
  DWORD process = 0;
  if (window.value == 0 || GetWindowThreadProcessId(to_hwnd(window), &process) == 0) {
    return nobody_;
  }
  Owned& owned = owners_[window.value];
  if (owned.process != process) {
    owned.process = process;
    owned.owner.program = program_of_process(process);
  }
  return owned.owner;
}

bool Win32WindowSystem::exists(WindowHandle window) {
  return window.value != 0 && IsWindow(to_hwnd(window)) != FALSE;
}

bool Win32WindowSystem::is_visible(WindowHandle window) {
  // A minimized window keeps its visible style but shows no client area:
  // for the overlay it is not on screen.
  const HWND hwnd = to_hwnd(window);
  return exists(window) && IsWindowVisible(hwnd) != FALSE && IsIconic(hwnd) == FALSE;
}

bool Win32WindowSystem::is_foreground(WindowHandle window) {
  return window.value != 0 && GetForegroundWindow() == to_hwnd(window);
}

std::optional<ScreenRect> Win32WindowSystem::window_rect(WindowHandle window) {
  RECT r;
  if (!exists(window) || GetWindowRect(to_hwnd(window), &r) == FALSE) return std::nullopt;
  return ScreenRect{r.left, r.top, r.right, r.bottom};
}

std::optional<ClientSize> Win32WindowSystem::client_size(WindowHandle window) {
  RECT r;
  if (!exists(window) || GetClientRect(to_hwnd(window), &r) == FALSE) return std::nullopt;
  return ClientSize{r.right - r.left, r.bottom - r.top};
}

bool Win32WindowSystem::capture_client(WindowHandle window, Image& into) {
  return route_.capture(*this, window, into);
}

std::optional<FrameGeometry> Win32WindowSystem::prepare_surface(WindowHandle window) {
  const std::optional<ScreenRect> outer = window_rect(window);
  const std::optional<ClientSize> client = client_size(window);
  if (!outer || !client || client->width <= 0 || client->height <= 0) return std::nullopt;
  ClientSize own_client = *client;
  FrameGeometry own_frame = frame_geometry(*outer, *client);
  if (const std::optional<OwnGeometry> own = own_geometry_(to_hwnd(window));
      own && own->client.width > 0 && own->client.height > 0) {
    own_client = own->client;
    own_frame = frame_geometry(own->outer, own->client);
  }
  if (!surface_.prepare(to_hwnd(window), own_client.width, own_client.height, client->width,
                        client->height)) {
    return std::nullopt;
  }
  return own_frame;
}

bool Win32WindowSystem::take_picture(Image& into) {
  if (!surface_.finish()) return false;
  // GDI may still be drawing into the bitmap's memory.
  GdiFlush();
  const int width = surface_.width();
  const int height = surface_.height();
  into.resize(width, height, PixelFormat::bgrx);
  const auto* bits = static_cast<const std::uint8_t*>(surface_.bits());
  const std::size_t row_bytes = static_cast<std::size_t>(width) * 4;
  if (static_cast<std::size_t>(into.stride()) == row_bytes) {
    std::memcpy(into.data(), bits, row_bytes * static_cast<std::size_t>(height));
    return true;
  }
  for (int y = 0; y < height; ++y) {
    std::memcpy(into.row(y), bits + row_bytes * static_cast<std::size_t>(y), row_bytes);
  }
  return true;
}

bool Win32WindowSystem::copy_client(WindowHandle window, Image& into) {
  const std::optional<FrameGeometry> frame = prepare_surface(window);
  if (!frame) return false;
  // The window's context covers the frame too, (0, 0) at the outer corner.
  if (BitBlt(surface_.memory_dc(), 0, 0, surface_.own_width(), surface_.own_height(),
             surface_.window_dc(), frame->border, frame->title, SRCCOPY) == FALSE) {
    // The context may have gone bad with its window: make it anew next time.
    surface_.release();
    return false;
  }
  return take_picture(into);
}

bool Win32WindowSystem::capture_client_parts(WindowHandle window, std::span<const PixelRect> rects,
                                             Image& into) {
  if (route_.method() != CaptureRoute::Method::copy || !(route_.window() == window)) return false;
  const std::optional<FrameGeometry> frame = prepare_surface(window);
  if (!frame || surface_.stretched()) return false;
  const int width = surface_.width();
  const int height = surface_.height();
  if (into.format() != PixelFormat::bgrx || into.width() != width || into.height() != height) {
    return false;
  }
  for (const PixelRect& asked : rects) {
    const PixelRect rect{std::max(asked.left, 0), std::max(asked.top, 0),
                         std::min(asked.right, width), std::min(asked.bottom, height)};
    if (rect.empty()) continue;
    if (BitBlt(surface_.memory_dc(), rect.left, rect.top, rect.width(), rect.height(),
               surface_.window_dc(), frame->border + rect.left, frame->title + rect.top,
               SRCCOPY) == FALSE) {
      surface_.release();
      return false;
    }
  }
  // GDI may still be drawing into the bitmap's memory.
  GdiFlush();
  const auto* bits = static_cast<const std::uint8_t*>(surface_.bits());
  const std::size_t row_bytes = static_cast<std::size_t>(width) * 4;
  for (const PixelRect& asked : rects) {
    const PixelRect rect{std::max(asked.left, 0), std::max(asked.top, 0),
                         std::min(asked.right, width), std::min(asked.bottom, height)};
    if (rect.empty()) continue;
    const std::size_t x_bytes = static_cast<std::size_t>(rect.left) * 4;
    const std::size_t bytes = static_cast<std::size_t>(rect.width()) * 4;
    for (int y = rect.top; y < rect.bottom; ++y) {
      std::memcpy(into.row(y) + x_bytes, bits + row_bytes * static_cast<std::size_t>(y) + x_bytes,
                  bytes);
    }
  }
  return true;
}

bool Win32WindowSystem::render_client(WindowHandle window, Image& into) {
  if (!prepare_surface(window)) return false;
  // The client area alone, at (0, 0): the same picture BitBlt takes, drawn
  // by the compositor (Windows 8.1 and later) from the window's content.
  if (PrintWindow(to_hwnd(window), surface_.memory_dc(), PW_CLIENTONLY | PW_RENDERFULLCONTENT) ==
      FALSE) {
    return false;
  }
  return take_picture(into);
}

}  // namespace velodial::win32
