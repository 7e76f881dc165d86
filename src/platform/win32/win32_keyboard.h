#pragma once

#include <functional>
#include <memory>
#include <mutex>

#include "platform/keyboard.h"

namespace velodial::win32 {

class HotkeyWatcher;

// The keyboard through GetAsyncKeyState, SendInput and a low-level keyboard
// hook. Hotkeys are watched, never registered: a registered hotkey would
// take the keys away from the window in front.
class Win32Keyboard final : public Keyboard {
 public:
  Win32Keyboard();
  ~Win32Keyboard() override;
  Win32Keyboard(const Win32Keyboard&) = delete;
  Win32Keyboard& operator=(const Win32Keyboard&) = delete;

  KeyState held_keys(const KeyCombo& keys) override;
  void send(const KeyCombo& keys) override;
  using Keyboard::add_hotkey;
  bool add_hotkey(const KeyCombo& keys, std::function<void()> action, std::string& why) override;

 private:
  std::mutex watcher_mutex_;
  // Started with the first hotkey; stopped and joined on destruction.
  std::unique_ptr<HotkeyWatcher> watcher_;
};

}  // namespace velodial::win32
