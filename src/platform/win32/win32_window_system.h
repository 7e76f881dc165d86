#pragma once

#include <cstdint>
#include <unordered_map>
#include <vector>

#include "platform/window_system.h"

namespace velodial::win32 {

// The Windows desktop through User32 and GDI32.
class Win32WindowSystem final : public WindowSystem {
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
