#pragma once

#include <optional>
#include <string_view>

#include "core/image.h"
#include "platform/window_system.h"

namespace velodial {

// Border and title height of a window, from its outer rectangle and client
// size: border = ((right - left) - client width) / 2, rounded down; title =
// (bottom - top) - client height - border.
struct FrameGeometry {
  int border = 0;
  int title = 0;
};
FrameGeometry frame_geometry(const ScreenRect& outer, const ClientSize& client);

// The first top-level window, in the system's order, that shows the game: its
// title in upper case contains both "DOSBOX" and "INDYCAR", or it contains
// "INDYCAR" and the window belongs to DOSBox (its window class or its
// program's file name says so), as with emulators whose titles leave their
// own name out. Only finds: following the window found, to capture it, is
// the caller's step (see WindowSystem::follow).
std::optional<WindowHandle> find_dosbox_window(WindowSystem& windows);

// Whether a window class or a program's file name names DOSBox, in any of
// its builds ("dosbox", "DOSBox-X.exe", "dosbox-staging", a sandbox's
// "io.github.dosbox-staging").
bool names_dosbox(std::string_view name);

// Distance from the top of the outer rectangle to the top of the client area.
// Uses the backend's exact figure where it has one.
int get_title_bar_height(WindowSystem& windows, WindowHandle window);

// Captures the client area into `into`; false when there is nothing to
// capture.
bool capture_window(WindowSystem& windows, WindowHandle window, Image& into);

}  // namespace velodial
