#pragma once

#include <windows.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/capture_route.h"
#include "platform/win32/gdi_handles.h"
#include "platform/window_capture.h"
#include "platform/window_system.h"

namespace velodial::win32 {

// A window's outer rectangle and client size in the window's own pixels.
struct OwnGeometry {
  ScreenRect outer;
  ClientSize client;
};

// How `window` measures itself: on a display scaled above 100 %, Windows
// draws a window that does not follow the scaling (no DPI awareness, as
// DOSBox 0.74) at 96 DPI and stretches it on screen, while this program,
// aware of the scaling, measures the stretched window. Empty where the
// system cannot say (before Windows 10 1607), where the two agree too.
std::optional<OwnGeometry> own_geometry_of(HWND window);

// The Windows desktop through User32 and GDI32. Rectangles and captures are
// in the screen's pixels: a window stretched for the display's scaling is
// captured at its own size and stretched as the screen shows it.
class Win32WindowSystem final : public WindowSystem, private WindowPixelSource {
 public:
  using OwnGeometryQuery = std::function<std::optional<OwnGeometry>(HWND)>;
  explicit Win32WindowSystem(OwnGeometryQuery own_geometry = own_geometry_of)
      : own_geometry_(std::move(own_geometry)) {}

  const std::vector<TopLevelWindow>& top_level_windows() override;
  const WindowOwner& owner_of(WindowHandle window) override;
  bool exists(WindowHandle window) override;
  bool is_visible(WindowHandle window) override;
  bool is_foreground(WindowHandle window) override;
  std::optional<ScreenRect> window_rect(WindowHandle window) override;
  std::optional<ClientSize> client_size(WindowHandle window) override;
  bool capture_client(WindowHandle window, Image& into) override;
  // Copies each rectangle from the window's context into the kept bitmap at
  // its place and from there into `into`; only for a window read by copying
  // and drawn at the screen's size (a render or a stretch is made whole).
  bool capture_client_parts(WindowHandle window, std::span<const PixelRect> rects,
                            Image& into) override;

 private:
  // The two ways of reading the client area, for the route to choose from:
  // BitBlt of the window's context, and PrintWindow asking for the
  // compositor's full content.
  bool copy_client(WindowHandle window, Image& into) override;
  bool render_client(WindowHandle window, Image& into) override;
  bool is_shown(WindowHandle window) override { return is_visible(window); }
  // Readies the surface for the window's client area, at its size on screen
  // and at the window's own; where the client area lies in the window's
  // context, in the window's own pixels.
  std::optional<FrameGeometry> prepare_surface(WindowHandle window);
  // Hands the surface's picture over as the capture, at the screen's size.
  bool take_picture(Image& into);

  OwnGeometryQuery own_geometry_;
  CaptureSurface surface_;
  CaptureRoute route_;
  std::vector<TopLevelWindow> listed_;
  // Who shows each window asked about, with the id of its process then: a
  // handle the system gives to a new window of another process is looked up
  // anew.
  struct Owned {
    std::uint32_t process = 0;
    WindowOwner owner;
  };
  std::unordered_map<std::uint64_t, Owned> owners_;
  WindowOwner nobody_;
};

}  // namespace velodial::win32
