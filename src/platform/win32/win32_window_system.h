#pragma once

#include <cstdint>
#include <vector>

#include "platform/window_system.h"

namespace velodial::win32 {

// The Windows desktop through User32 and GDI32.
class Win32WindowSystem final : public WindowSystem {
 public:
  const std::vector<TopLevelWindow>& top_level_windows() override;
  bool exists(WindowHandle window) override;
  bool is_visible(WindowHandle window) override;
  bool is_foreground(WindowHandle window) override;
  std::optional<ScreenRect> window_rect(WindowHandle window) override;
  std::optional<ClientSize> client_size(WindowHandle window) override;
  bool capture_client(WindowHandle window, Image& into) override;

 private:
  std::vector<TopLevelWindow> listed_;
};

}  // namespace velodial::win32
