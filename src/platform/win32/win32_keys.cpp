#include "platform/win32/win32_keys.h"

#include <windows.h>

#include <array>

#include "platform/key_code_table.h"

namespace velodial::win32 {

namespace {

using Entry = KeyCodeEntry<Win32Key>;

// Virtual key, US scan code and extended flag of every key in the vocabulary.
// Letters and digits use their ASCII virtual keys; punctuation the US
// meaning of the OEM keys.
constexpr Entry entries[] = {
    {Key::a, {'A', 0x1E}},
    {Key::b, {'B', 0x30}},
    {Key::c, {'C', 0x2E}},
    {Key::d, {'D', 0x20}},
    {Key::e, {'E', 0x12}},
    {Key::f, {'F', 0x21}},
    {Key::g, {'G', 0x22}},
    {Key::h, {'H', 0x23}},
    {Key::i, {'I', 0x17}},
    {Key::j, {'J', 0x24}},
    {Key::k, {'K', 0x25}},
    {Key::l, {'L', 0x26}},
    {Key::m, {'M', 0x32}},
    {Key::n, {'N', 0x31}},
    {Key::o, {'O', 0x18}},
    {Key::p, {'P', 0x19}},
    {Key::q, {'Q', 0x10}},
    {Key::r, {'R', 0x13}},
    {Key::s, {'S', 0x1F}},
    {Key::t, {'T', 0x14}},
    {Key::u, {'U', 0x16}},
    {Key::v, {'V', 0x2F}},
    {Key::w, {'W', 0x11}},
    {Key::x, {'X', 0x2D}},
    {Key::y, {'Y', 0x15}},
    {Key::z, {'Z', 0x2C}},
    {Key::digit0, {'0', 0x0B}},
    {Key::digit1, {'1', 0x02}},
    {Key::digit2, {'2', 0x03}},
    {Key::digit3, {'3', 0x04}},
    {Key::digit4, {'4', 0x05}},
    {Key::digit5, {'5', 0x06}},
    {Key::digit6, {'6', 0x07}},
    {Key::digit7, {'7', 0x08}},
    {Key::digit8, {'8', 0x09}},
    {Key::digit9, {'9', 0x0A}},
    {Key::f1, {VK_F1, 0x3B}},
    {Key::f2, {VK_F2, 0x3C}},
    {Key::f3, {VK_F3, 0x3D}},
    {Key::f4, {VK_F4, 0x3E}},
    {Key::f5, {VK_F5, 0x3F}},
    {Key::f6, {VK_F6, 0x40}},
    {Key::f7, {VK_F7, 0x41}},
    {Key::f8, {VK_F8, 0x42}},
    {Key::f9, {VK_F9, 0x43}},
    {Key::f10, {VK_F10, 0x44}},
    {Key::f11, {VK_F11, 0x57}},
    {Key::f12, {VK_F12, 0x58}},
    {Key::f13, {VK_F13, 0x64}},
    {Key::f14, {VK_F14, 0x65}},
    {Key::f15, {VK_F15, 0x66}},
    {Key::f16, {VK_F16, 0x67}},
    {Key::f17, {VK_F17, 0x68}},
    {Key::f18, {VK_F18, 0x69}},
    {Key::f19, {VK_F19, 0x6A}},
    {Key::f20, {VK_F20, 0x6B}},
    {Key::f21, {VK_F21, 0x6C}},
    {Key::f22, {VK_F22, 0x6D}},
    {Key::f23, {VK_F23, 0x6E}},
    {Key::f24, {VK_F24, 0x76}},
    {Key::space, {VK_SPACE, 0x39}},
    {Key::enter, {VK_RETURN, 0x1C}},
    {Key::tab, {VK_TAB, 0x0F}},
    {Key::esc, {VK_ESCAPE, 0x01}},
    {Key::backspace, {VK_BACK, 0x0E}},
    {Key::insert, {VK_INSERT, 0x52, true}},
    {Key::del, {VK_DELETE, 0x53, true}},
    {Key::home, {VK_HOME, 0x47, true}},
    {Key::end, {VK_END, 0x4F, true}},
    {Key::page_up, {VK_PRIOR, 0x49, true}},
    {Key::page_down, {VK_NEXT, 0x51, true}},
    {Key::up, {VK_UP, 0x48, true}},
    {Key::down, {VK_DOWN, 0x50, true}},
    {Key::left, {VK_LEFT, 0x4B, true}},
    {Key::right, {VK_RIGHT, 0x4D, true}},
    {Key::shift, {VK_LSHIFT, 0x2A}},
    {Key::left_shift, {VK_LSHIFT, 0x2A}},
    {Key::right_shift, {VK_RSHIFT, 0x36}},
    {Key::ctrl, {VK_LCONTROL, 0x1D}},
    {Key::left_ctrl, {VK_LCONTROL, 0x1D}},
    {Key::right_ctrl, {VK_RCONTROL, 0x1D, true}},
    {Key::alt, {VK_LMENU, 0x38}},
    {Key::left_alt, {VK_LMENU, 0x38}},
    {Key::right_alt, {VK_RMENU, 0x38, true}},
    {Key::keypad0, {VK_NUMPAD0, 0x52}},
    {Key::keypad1, {VK_NUMPAD1, 0x4F}},
    {Key::keypad2, {VK_NUMPAD2, 0x50}},
    {Key::keypad3, {VK_NUMPAD3, 0x51}},
    {Key::keypad4, {VK_NUMPAD4, 0x4B}},
    {Key::keypad5, {VK_NUMPAD5, 0x4C}},
    {Key::keypad6, {VK_NUMPAD6, 0x4D}},
    {Key::keypad7, {VK_NUMPAD7, 0x47}},
    {Key::keypad8, {VK_NUMPAD8, 0x48}},
    {Key::keypad9, {VK_NUMPAD9, 0x49}},
    {Key::keypad_plus, {VK_ADD, 0x4E}},
    {Key::keypad_minus, {VK_SUBTRACT, 0x4A}},
    {Key::keypad_multiply, {VK_MULTIPLY, 0x37}},
    {Key::keypad_divide, {VK_DIVIDE, 0x35, true}},
    {Key::keypad_decimal, {VK_DECIMAL, 0x53}},
    {Key::keypad_enter, {VK_RETURN, 0x1C, true}},
    {Key::minus, {VK_OEM_MINUS, 0x0C}},
    {Key::equal, {VK_OEM_PLUS, 0x0D}},
    {Key::left_bracket, {VK_OEM_4, 0x1A}},
    {Key::right_bracket, {VK_OEM_6, 0x1B}},
    {Key::backslash, {VK_OEM_5, 0x2B}},
    {Key::semicolon, {VK_OEM_1, 0x27}},
    {Key::apostrophe, {VK_OEM_7, 0x28}},
    {Key::grave, {VK_OEM_3, 0x29}},
    {Key::comma, {VK_OEM_COMMA, 0x33}},
    {Key::period, {VK_OEM_PERIOD, 0x34}},
    {Key::slash, {VK_OEM_2, 0x35}},
};

constexpr KeyCodeTable<Win32Key> codes(entries);

constexpr bool every_key_has_a_code() {
  for (const Entry& e : entries) {
    if (e.code.vk == 0 || e.code.scan == 0) return false;
  }
  return true;
}

static_assert(every_key_has_a_code(), "every key needs its virtual key and scan code");

struct Tables {
  // Events name keys by virtual key; enter and keypad enter differ only in
  // the extended flag, hence the second table.
  std::array<Key, 256> by_vk{};
  std::array<Key, 256> by_extended_vk{};
};

constexpr Tables make_tables() {
  Tables t{};
  for (const Entry& e : entries) {
    // The side-neutral modifiers are resolved by the event's own side.
    if (e.key == Key::shift || e.key == Key::ctrl || e.key == Key::alt) continue;
    if (t.by_vk[e.code.vk] == Key::none) t.by_vk[e.code.vk] = e.key;
    if (e.code.extended || t.by_extended_vk[e.code.vk] == Key::none) {
      t.by_extended_vk[e.code.vk] = e.key;
    }
  }
  // The extended flag alone tells which key sent a side-neutral code.
  t.by_vk[VK_CONTROL] = Key::left_ctrl;
  t.by_extended_vk[VK_CONTROL] = Key::right_ctrl;
  t.by_vk[VK_MENU] = Key::left_alt;
  t.by_extended_vk[VK_MENU] = Key::right_alt;
  return t;
}

constexpr Tables tables = make_tables();

static_assert(tables.by_vk[VK_RETURN] == Key::enter);
static_assert(tables.by_extended_vk[VK_RETURN] == Key::keypad_enter);
static_assert(tables.by_extended_vk[VK_UP] == Key::up);

}  // namespace

Win32Key key_to_send(Key key) { return codes[key]; }

std::uint16_t scan_code_to_send(Key key) {
  const Win32Key code = key_to_send(key);
  if (code.vk == 0) return 0;
  // The layout's own code keeps letters and punctuation on the keys that
  // carry them; the fixed table fills the gaps.
  const UINT mapped = MapVirtualKeyW(code.vk, MAPVK_VK_TO_VSC);
  // MapVirtualKeyW returns 0 when the layout has no translation. On a German layout 'Z' maps to
  // 0x15, not the 0x2C of the table. The result does not carry the extended flag, which has to
  // come from key_to_send().
  if (mapped != 0 && mapped <= 0xFF) return static_cast<std::uint16_t>(mapped);
  return code.scan;
}

Key key_from_event(std::uint32_t vk, std::uint32_t scan, bool extended) {
  // Both event tables have 256 entries, so a larger code must be turned away before it is used as
  // an index.
  if (vk > 0xFF) return Key::none;
  // The two shift keys differ only in their scan codes (neither is an
  // extended key), so a side-neutral VK_SHIFT names its side by the code.
  if (vk == VK_SHIFT) return scan == 0x36 ? Key::right_shift : Key::left_shift;
  return extended ? tables.by_extended_vk[vk] : tables.by_vk[vk];
}

}  // namespace velodial::win32
