#pragma once

#include <X11/Xlib.h>

#include <array>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/hotkey_table.h"
#include "platform/key_state.h"
#include "platform/keyboard.h"
#include "platform/x11/x11_support.h"

namespace velodial::x11 {

// The X keysym of a key; for "shift", "ctrl" and "alt" the left one.
// NoSymbol for Key::none.
KeySym keysym_of(Key key);

// The keyboard of an X server. Key state and synthetic keys use a connection
// of their own, under a lock, so the gear listener's thread may call them
// while the main thread works on the window system. Hotkeys are watched on a
// third connection by a thread of their own through XInput2 raw key events:
// the keys are observed, never grabbed, so they still reach the window in
// front (a passive grab would steal them from the game).
class X11Keyboard : public Keyboard, private HotkeyTable {
 public:
  // Checks the XTEST and XInput 2 extensions; throws a StartupError naming
  // the missing one otherwise.
  static std::unique_ptr<X11Keyboard> open(DisplayPtr display);
  ~X11Keyboard() override;

  KeyState held_keys(const KeyCombo& keys) override;
  void send(const KeyCombo& keys) override;
  Result<> add_hotkey(const KeyCombo& keys, std::function<void()> action) override {
    return add(keys, std::move(action));
  }

 private:
  X11Keyboard(DisplayPtr display, int xi_opcode);
  // Called with mutex_ held. The key's code in the keyboard map, 0 for none.
  // With `bind_missing`, a key the map lacks (F13 and up on many maps) is
  // given a spare key code first.
  KeyCode code_of(Key key, bool bind_missing = false);
  KeyCode bind_spare_code(KeySym sym);
  Result<> prepare_keys(const KeyCombo& keys) override;
  Result<> start_watching() override;
  void watch();
  Key key_of_code(int code);

  std::mutex mutex_;  // guards display_
  DisplayPtr display_;
  int xi_opcode_;
  std::map<KeySym, KeyCode> bound_;  // keysyms given a spare code by us, unbound at the end

  // Guards the codes' keys, which the watcher reads for every key event.
  // Taken alone, or within the table's lock.
  std::mutex codes_mutex_;
  std::array<Key, 256> key_of_code_{};
  DisplayPtr watch_display_;  // the watcher thread's alone once it runs
  // Written to end the watcher.
  FileDescriptor wake_read_;
  FileDescriptor wake_write_;
  std::thread watcher_;
};

}  // namespace velodial::x11
