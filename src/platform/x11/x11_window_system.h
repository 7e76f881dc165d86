#pragma once

#include <X11/Xlib.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/window_system.h"
#include "platform/x11/x11_composite_capture.h"
#include "platform/x11/x11_desktop.h"
#include "platform/x11/x11_support.h"

namespace velodial::x11 {

// The desktop of an X server, with or without a window manager: the
// questions go to the desktop, the pixels come from the composite capture of
// the windows followed.
class X11WindowSystem : public WindowSystem {
 public:
  // Checks the extensions it needs; throws a StartupError naming what is
  // missing when the server lacks one.
  static std::unique_ptr<X11WindowSystem> open(DisplayPtr display);
  ~X11WindowSystem() override;

  const std::vector<TopLevelWindow>& top_level_windows() override;
  void follow(WindowHandle window) override;
  const WindowOwner& owner_of(WindowHandle window) override;
  bool exists(WindowHandle window) override;
  bool is_visible(WindowHandle window) override;
  bool is_foreground(WindowHandle window) override;
  std::optional<ScreenRect> window_rect(WindowHandle window) override;
  std::optional<ClientSize> client_size(WindowHandle window) override;
  std::optional<int> exact_title_height(WindowHandle window) override;
  bool capture_client(WindowHandle window, Image& into) override;
  bool capture_client_parts(WindowHandle window, std::span<const PixelRect> rects,
                            Image& into) override;
  bool capture_client_drawn_parts(WindowHandle window, std::span<const PixelRect> rects,
                                  std::span<const PixelRect> where_drawn, bool& lit,
                                  Image& into) override;
  bool undrawn_since_last_tick(WindowHandle window) override;
  bool manager_let_go(WindowHandle own_window) override;

 private:
  explicit X11WindowSystem(DisplayPtr display);
  // A window of the desktop that we may ask about: not None, not the root.
  std::optional<Window> asked_about(WindowHandle window);

  // Declared in the order they depend on each other: the capture frees its
  // pixmaps and segments through the display.
  DisplayPtr display_;
  Desktop desktop_;
  std::unique_ptr<CompositeCapture> capture_;
  std::vector<Window> clients_;
  std::vector<TopLevelWindow> listed_;
};

}  // namespace velodial::x11
