#include "platform/window_capture.h"

#include <string>
#include <string_view>

namespace velodial {
namespace {

// Halves towards minus infinity, so that an odd or negative difference still
// gives the narrower frame.
int floor_half(int value) { return value >= 0 ? value / 2 : -((1 - value) / 2); }

// Titles are UTF-8; only the ASCII letters matter for the words we look for,
// and the conversion must not depend on the process's locale.
std::string ascii_upper(std::string_view text) {
  std::string upper(text);
  for (char& c : upper) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return upper;
}

bool names_the_game(std::string_view title) {
  const std::string upper = ascii_upper(title);
  return upper.find("DOSBOX") != std::string::npos && upper.find("INDYCAR") != std::string::npos;
}

}  // namespace

FrameGeometry frame_geometry(const ScreenRect& outer, const ClientSize& client) {
  FrameGeometry geometry;
  geometry.border = floor_half((outer.right - outer.left) - client.width);
  geometry.title = (outer.bottom - outer.top) - client.height - geometry.border;
  return geometry;
}

std::optional<WindowHandle> find_dosbox_window(WindowSystem& windows) {
  for (const TopLevelWindow& window : windows.top_level_windows()) {
    if (names_the_game(window.title)) {
      windows.follow(window.handle);
      return window.handle;
    }
  }
  return std::nullopt;
}

int get_title_bar_height(WindowSystem& windows, WindowHandle window) {
  if (const std::optional<int> exact = windows.exact_title_height(window)) return *exact;
  const std::optional<ScreenRect> outer = windows.window_rect(window);
  const std::optional<ClientSize> client = windows.client_size(window);
  if (!outer || !client) return 0;
  return frame_geometry(*outer, *client).title;
}

bool capture_window(WindowSystem& windows, WindowHandle window, Image& into) {
  if (window.value == 0) return false;
  return windows.capture_client(window, into) && !into.empty();
}

}  // namespace velodial
