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

#include "platform/keyboard.h"
#include "platform/x11/x11_support.h"

namespace velodial::x11 {

// The X keysym for a key; for "shift", "ctrl" and "alt" the left one.
// NoSymbol for Key::none.
KeySym keysym_of(Key key);

// The keyboard of an X server. Key state and synthetic keys use a connection
// of their own, under a lock, so the gear listener's thread may call them
// while the main thread works on the window system. Hotkeys are watched on a
// third connection by a thread of their own through XInput2 raw key events:
// the keys are observed, never grabbed, so they still reach the window in
// front (a passive grab would steal them from the game).
class X11Keyboard : public Keyboard {
 public:
  // Checks the XTEST and XInput 2 extensions; nothing and an `error` naming
  // the missing one otherwise.
  static std::unique_ptr<X11Keyboard> open(DisplayPtr display, std::string& error);
  ~X11Keyboard() override;

  bool is_pressed(const KeyCombo& keys) override;
  void send(const KeyCombo& keys) override;
  using Keyboard::add_hotkey;
  bool add_hotkey(const KeyCombo& keys, std::function<void()> action, std::string& why) override;

 private:
  // The key codes that count as one key: two for "shift", "ctrl" and "alt",
  // none for a key the keyboard map does not have.
  using Codes = std::vector<KeyCode>;
  struct Hotkey {
    std::vector<Codes> keys;
    std::function<void()> action;
  };

  X11Keyboard(DisplayPtr display, int xi_opcode);
  // Called with mutex_ held. With `bind_missing`, a key the keyboard map
  // lacks (F13 and up on many maps) is given a spare key code first.
  Codes codes_of(Key key, bool bind_missing = false);
  KeyCode bind_spare_code(KeySym sym);
  bool start_watching(std::string& why);  // called with hotkeys_mutex_ held
  void watch();
  void key_went_down(KeyCode code);

  std::mutex mutex_;  // guards display_
  DisplayPtr display_;
  int xi_opcode_;
  std::map<KeySym, KeyCode> bound_;  // keysyms given a spare code by us, unbound at the end

  std::mutex hotkeys_mutex_;  // guards hotkeys_ and the start of the watcher
  std::vector<Hotkey> hotkeys_;
  DisplayPtr watch_display_;  // the watcher thread's alone once it runs
  // Written to end the watcher.
  FileDescriptor wake_read_;
  FileDescriptor wake_write_;
  std::array<bool, 256> held_{};  // the watcher thread's alone
  std::thread watcher_;
};

}  // namespace velodial::x11
