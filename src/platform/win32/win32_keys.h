#pragma once

#include <cstdint>

#include "core/key_names.h"

namespace velodial::win32 {

// How a key is named to Windows.
struct Win32Key {
  std::uint8_t vk = 0;    // virtual-key code; 0 for Key::none
  std::uint8_t scan = 0;  // set-1 scan code of the key on a US keyboard
  bool extended = false;  // one of the E0-prefixed keys (arrows, right ctrl, ...)
};

// The key that is pressed when `key` is sent. "shift", "ctrl" and "alt"
// are sent as their left-hand keys.
Win32Key key_to_send(Key key);

// The scan code to send with `key`: the current keyboard layout's, or the US
// one where the layout does not name one (Wine's table lacks the keypad
// digits and F13 to F24).
std::uint16_t scan_code_to_send(Key key);

// The key that a keyboard event names, by its virtual key and extended flag
// (the flag separates keypad enter from enter, right from left ctrl and alt).
// Side-neutral modifier codes resolve to a side. Key::none for keys outside
// the vocabulary.
Key key_from_event(std::uint32_t vk, std::uint32_t scan, bool extended);

}  // namespace velodial::win32
