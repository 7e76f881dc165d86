#pragma once

#include <functional>
#include <memory>
#include <utility>

#include "platform/hotkey_table.h"
#include "platform/keyboard.h"

namespace velodial::win32 {

class HotkeyWatcher;

// The keyboard through GetAsyncKeyState, SendInput and a low-level keyboard
// hook. Hotkeys are watched, never registered: a registered hotkey would
// take the keys away from the window in front.
class Win32Keyboard final : public Keyboard, private HotkeyTable {
 public:
  Win32Keyboard();
  ~Win32Keyboard() override;
  Win32Keyboard(const Win32Keyboard&) = delete;
  Win32Keyboard& operator=(const Win32Keyboard&) = delete;

  KeyState held_keys(const KeyCombo& keys) override;
  void send(const KeyCombo& keys) override;
  Result<> add_hotkey(const KeyCombo& keys, std::function<void()> action) override {
    return add(keys, std::move(action));
  }

 private:
  Result<> prepare_keys(const KeyCombo& keys) override;
  Result<> start_watching() override;

  // Started with the first hotkey; stopped and joined on destruction, before
  // the table it feeds goes.
  std::unique_ptr<HotkeyWatcher> watcher_;
};

}  // namespace velodial::win32
