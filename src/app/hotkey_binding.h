#pragma once

#include <functional>
#include <memory>

#include "app/hotkey_settings.h"
#include "platform/keyboard.h"

namespace velodial {

// The hotkeys bound to their actions for as long as this object lives. The
// actions run on the keyboard facility's thread, one at a time; they reach
// their target through a guard that the destructor empties, so that an
// action firing while the target is being destroyed finds nothing to run
// (and the destructor waits for one that is running).
class HotkeyBinding {
 public:
  struct Actions {
    std::function<void()> screenshot;
    std::function<void()> lock;
    std::function<void()> toggle_overlay;
    std::function<void()> record;
    std::function<void()> calibrate;
  };

  // Registers the hotkeys; a key that cannot be watched is said on the
  // error stream and left out: Velodial runs on without it, but the driver
  // must know that the key is dead.
  HotkeyBinding(Keyboard& keyboard, const HotkeySettings& hotkeys, Actions actions);
  ~HotkeyBinding();
  HotkeyBinding(const HotkeyBinding&) = delete;
  HotkeyBinding& operator=(const HotkeyBinding&) = delete;

 private:
  struct Guard;
  std::shared_ptr<Guard> guard_;
};

}  // namespace velodial
