#pragma once

#include <cstdint>
#include <optional>
#include <unordered_map>
#include <vector>

#include "platform/capture_route.h"
#include "platform/win32/gdi_handles.h"
#include "platform/window_capture.h"
#include "platform/window_system.h"

namespace velodial::win32 {

// The Windows desktop through User32 and GDI32.
class Win32WindowSystem final : public WindowSystem, private WindowPixelSource {
 public:
  const std::vector<TopLevelWindow>& top_level_windows() override;
  const WindowOwner& owner_of(WindowHandle window) override;
  bool exists(WindowHandle window) override;
  bool is_visible(WindowHandle window) override;
  bool is_foreground(WindowHandle window) override;
  std::optional<ScreenRect> window_rect(WindowHandle window) override;
  std::optional<ClientSize> client_size(WindowHandle window) override;
  bool capture_client(WindowHandle window, Image& into) override;

 private:
  // The two ways of reading the client area, for the route to choose from:
  // BitBlt of the window's context, and PrintWindow asking for the
  // compositor's full content.
  bool copy_client(WindowHandle window, Image& into) override;
  bool render_client(WindowHandle window, Image& into) override;
  bool is_shown(WindowHandle window) override { return is_visible(window); }
  // Readies the surface for the window's client area; its size and where it
  // lies in the window's context.
  struct ClientPlace {
    int width = 0;
    int height = 0;
    FrameGeometry frame;
  };
  std::optional<ClientPlace> prepare_surface(WindowHandle window);
  // Hands the surface's picture over as the capture.
  void take_picture(const ClientPlace& place, Image& into) const;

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
