#include "platform/window_capture.h"

#include <algorithm>
#include <string_view>

#include "core/ascii.h"

namespace velodial {
namespace {

// Halves towards minus infinity, so that an odd or negative difference still
// gives the narrower frame.
int floor_half(int value) { return value >= 0 ? value / 2 : -((1 - value) / 2); }

// Titles are UTF-8; only the ASCII letters matter for the words we look for,
// and the comparison must not depend on the process's locale. Searched in
// place: the titles are read on every tick.
bool holds_word(std::string_view title, std::string_view lower_word) {
  const auto found =
      std::search(title.begin(), title.end(), lower_word.begin(), lower_word.end(),
                  [](char in_title, char in_word) { return ascii_lower(in_title) == in_word; });
  return found != title.end();
}

// The title alone, or the title and who shows the window: some emulators
// leave their own name out of the title (DOSBox Staging names only the
// program it runs), and an editor with INDYCAR.TXT open must not count.
// The owner is asked only about the few windows that mention the game.
bool shows_the_game(WindowSystem& windows, const TopLevelWindow& window) {
  if (!holds_word(window.title, "indycar")) return false;
  if (holds_word(window.title, "dosbox")) return true;
  const WindowOwner& owner = windows.owner_of(window.handle);
  return names_dosbox(owner.window_class) || names_dosbox(owner.program);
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
    if (shows_the_game(windows, window)) return window.handle;
  }
  return std::nullopt;
}

bool names_dosbox(std::string_view name) { return holds_word(name, "dosbox"); }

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
