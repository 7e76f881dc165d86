/*
 * Answers which keys are down, presses keys on behalf of the program, and runs hotkey actions when
 * the user presses their keys. Asking and sending turn a key into a keysym, then into a key code,
 * and use one connection under mutex_. Watching goes the other way: a thread with its own
 * connection receives raw key codes, looks each up in key_of_code_, and passes the key to the
 * hotkey table, whose returned actions it runs. The constructor fills that lookup from the
 * keyboard map, and prepare_keys adds to it. The destructor stops the thread before it gives back
 * the borrowed key codes.
 */
#include "platform/x11/x11_keyboard.h"

#include <X11/XKBlib.h>
#include <X11/extensions/XInput2.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <utility>

#include "core/startup_error.h"
#include "platform/key_code_table.h"

namespace velodial::x11 {

namespace {

using Entry = KeyCodeEntry<KeySym>;

// The X keysym of every key in the vocabulary. "shift", "ctrl" and "alt"
// are sent as their left-hand keys.
constexpr Entry entries[] = {
    {Key::a, XK_a},
    {Key::b, XK_b},
    {Key::c, XK_c},
    {Key::d, XK_d},
    {Key::e, XK_e},
    {Key::f, XK_f},
    {Key::g, XK_g},
    {Key::h, XK_h},
    {Key::i, XK_i},
    {Key::j, XK_j},
    {Key::k, XK_k},
    {Key::l, XK_l},
    {Key::m, XK_m},
    {Key::n, XK_n},
    {Key::o, XK_o},
    {Key::p, XK_p},
    {Key::q, XK_q},
    {Key::r, XK_r},
    {Key::s, XK_s},
    {Key::t, XK_t},
    {Key::u, XK_u},
    {Key::v, XK_v},
    {Key::w, XK_w},
    {Key::x, XK_x},
    {Key::y, XK_y},
    {Key::z, XK_z},
    {Key::digit0, XK_0},
    {Key::digit1, XK_1},
    {Key::digit2, XK_2},
    {Key::digit3, XK_3},
    {Key::digit4, XK_4},
    {Key::digit5, XK_5},
    {Key::digit6, XK_6},
    {Key::digit7, XK_7},
    {Key::digit8, XK_8},
    {Key::digit9, XK_9},
    {Key::f1, XK_F1},
    {Key::f2, XK_F2},
    {Key::f3, XK_F3},
    {Key::f4, XK_F4},
    {Key::f5, XK_F5},
    {Key::f6, XK_F6},
    {Key::f7, XK_F7},
    {Key::f8, XK_F8},
    {Key::f9, XK_F9},
    {Key::f10, XK_F10},
    {Key::f11, XK_F11},
    {Key::f12, XK_F12},
    {Key::f13, XK_F13},
    {Key::f14, XK_F14},
    {Key::f15, XK_F15},
    {Key::f16, XK_F16},
    {Key::f17, XK_F17},
    {Key::f18, XK_F18},
    {Key::f19, XK_F19},
    {Key::f20, XK_F20},
    {Key::f21, XK_F21},
    {Key::f22, XK_F22},
    {Key::f23, XK_F23},
    {Key::f24, XK_F24},
    {Key::space, XK_space},
    {Key::enter, XK_Return},
    {Key::tab, XK_Tab},
    {Key::esc, XK_Escape},
    {Key::backspace, XK_BackSpace},
    {Key::insert, XK_Insert},
    {Key::del, XK_Delete},
    {Key::home, XK_Home},
    {Key::end, XK_End},
    {Key::page_up, XK_Page_Up},
    {Key::page_down, XK_Page_Down},
    {Key::up, XK_Up},
    {Key::down, XK_Down},
    {Key::left, XK_Left},
    {Key::right, XK_Right},
    {Key::shift, XK_Shift_L},
    {Key::left_shift, XK_Shift_L},
    {Key::right_shift, XK_Shift_R},
    {Key::ctrl, XK_Control_L},
    {Key::left_ctrl, XK_Control_L},
    {Key::right_ctrl, XK_Control_R},
    {Key::alt, XK_Alt_L},
    {Key::left_alt, XK_Alt_L},
    {Key::right_alt, XK_Alt_R},
    {Key::keypad0, XK_KP_0},
    {Key::keypad1, XK_KP_1},
    {Key::keypad2, XK_KP_2},
    {Key::keypad3, XK_KP_3},
    {Key::keypad4, XK_KP_4},
    {Key::keypad5, XK_KP_5},
    {Key::keypad6, XK_KP_6},
    {Key::keypad7, XK_KP_7},
    {Key::keypad8, XK_KP_8},
    {Key::keypad9, XK_KP_9},
    {Key::keypad_plus, XK_KP_Add},
    {Key::keypad_minus, XK_KP_Subtract},
    {Key::keypad_multiply, XK_KP_Multiply},
    {Key::keypad_divide, XK_KP_Divide},
    {Key::keypad_decimal, XK_KP_Decimal},
    {Key::keypad_enter, XK_KP_Enter},
    {Key::minus, XK_minus},
    {Key::equal, XK_equal},
    {Key::left_bracket, XK_bracketleft},
    {Key::right_bracket, XK_bracketright},
    {Key::backslash, XK_backslash},
    {Key::semicolon, XK_semicolon},
    {Key::apostrophe, XK_apostrophe},
    {Key::grave, XK_grave},
    {Key::comma, XK_comma},
    {Key::period, XK_period},
    {Key::slash, XK_slash},
};

constexpr KeyCodeTable<KeySym> keysyms(entries);

// The server packs 256 keys into 32 bytes, lowest bit first: code 38 is bit 6 of byte 4.
bool is_down(const std::array<char, 32>& keymap, KeyCode code) {
  return ((keymap[code / 8] >> (code % 8)) & 1) != 0;
}

// The data of an XInput event, given back to Xlib when the owner goes.
class EventData {
 public:
  // The cookie is kept only when its data was fetched, so the destructor frees exactly what was
  // obtained.
  EventData(Display* display, XGenericEventCookie* cookie)
      : display_(display), cookie_(XGetEventData(display, cookie) ? cookie : nullptr) {}
  ~EventData() {
    if (cookie_ != nullptr) XFreeEventData(display_, cookie_);
  }
  // A copy would free the same event data twice.
  EventData(const EventData&) = delete;
  EventData& operator=(const EventData&) = delete;

  explicit operator bool() const { return cookie_ != nullptr; }

 private:
  Display* display_;
  XGenericEventCookie* cookie_;
};

}  // namespace

// NoSymbol is zero, the table's code for Key::none.
KeySym keysym_of(Key key) { return keysyms[key]; }

std::unique_ptr<X11Keyboard> X11Keyboard::open(DisplayPtr display) {
  Display* d = display.get();
  if (!has_extension(d, "XTEST")) throw StartupError("The X server has no XTEST extension");
  int xi_opcode = 0;
  // These go in as the version wanted and come back as the one the server offers: a reply of 2.0
  // is refused below, 2.1 is accepted.
  int xi_major = 2;
  int xi_minor = 2;
  // Raw events reach a client that does not grab the keyboard from XInput 2.1 on.
  if (!has_extension(d, "XInputExtension", &xi_opcode) ||
      XIQueryVersion(d, &xi_major, &xi_minor) != Success || xi_major < 2 ||
      (xi_major == 2 && xi_minor < 1)) {
    throw StartupError("The X server has no XInput extension of version 2.1 or later");
  }
  // The constructor is private, which std::make_unique could not reach. The opcode goes along
  // because watch() recognises XInput events by it.
  return std::unique_ptr<X11Keyboard>(new X11Keyboard(std::move(display), xi_opcode));
}

X11Keyboard::X11Keyboard(DisplayPtr display, int xi_opcode)
    : display_(std::move(display)), xi_opcode_(xi_opcode) {
  // Raw key events name key codes: every key of the vocabulary is told by
  // its code, the left-hand one standing for a plain modifier. The codes
  // come from this connection's copy of the keyboard map, so the watcher's
  // connection needs none of its own.
  for (const Entry& e : entries) {
    // Key::shift stands before Key::left_shift in the table with the same keysym, so without this
    // skip the plain modifier would claim the code.
    if (keys_meant_by(e.key).front() != e.key) continue;
    const KeyCode code = XKeysymToKeycode(display_.get(), e.code);
    // Code 0 means the map lacks the key. The first key to claim a code keeps it.
    if (code != 0 && key_of_code_[code] == Key::none) key_of_code_[code] = e.key;
  }
}

X11Keyboard::~X11Keyboard() {
  if (watcher_.joinable()) {
    const char stop = 'q';
    // The byte's value is never looked at; that the pipe becomes readable is what ends the
    // watcher's poll. Only an interrupted write is tried again.
    while (write(wake_write_.get(), &stop, 1) < 0 && errno == EINTR) {
    }
    // Waits for an action that is still running. The thread uses this object's members, so it has
    // to end before they go.
    watcher_.join();
  }
  // The keyboard map is shared by every program on the display: the codes we
  // lent to keys it lacked are given back empty, as we found them.
  std::lock_guard lock(mutex_);
  if (!bound_.empty()) {
    Display* d = display_.get();
    ErrorTrap trap(d);
    for (const auto& [sym, code] : bound_) {
      KeySym nothing = NoSymbol;
      XChangeKeyboardMapping(d, code, 1, &nothing, 1);
    }
    trap.failed();
  }
}

// Gives `sym` a key code that carries no symbol, and returns that code, or 0 when the map cannot
// be read, no code is free or the server refuses. Needs mutex_ held, as it uses display_ and
// bound_.
KeyCode X11Keyboard::bind_spare_code(KeySym sym) {
  Display* d = display_.get();
  int min_code = 0;
  int max_code = 0;
  XDisplayKeycodes(d, &min_code, &max_code);
  int per_code = 0;
  const XPtr<KeySym> map(
      XGetKeyboardMapping(d, static_cast<KeyCode>(min_code), max_code - min_code + 1, &per_code));
  if (!map) return 0;
  // The highest code that has no symbol at all is nobody's key.
  KeyCode spare = 0;
  for (int code = max_code; code >= min_code && spare == 0; --code) {
    // The map is one flat array with per_code symbols for each code, starting at min_code. With
    // min_code 8 and per_code 7, the symbols of code 10 begin at index 14.
    const KeySym* syms = map.get() + static_cast<std::ptrdiff_t>(code - min_code) * per_code;
    if (std::all_of(syms, syms + per_code, [](KeySym s) { return s == NoSymbol; })) {
      spare = static_cast<KeyCode>(code);
    }
  }
  if (spare == 0) return 0;
  ErrorTrap trap(d);
  XChangeKeyboardMapping(d, spare, 1, &sym, 1);
  if (trap.failed()) return 0;
  // Recorded only once the change went through, so the destructor empties no code that we did not
  // fill.
  bound_[sym] = spare;
  return spare;
}

// Asks the keyboard map first, then the codes lent earlier, and only then borrows a new one.
// Without the middle step, each send of an F13 the map lacks would use up another spare code.
KeyCode X11Keyboard::code_of(Key key, bool bind_missing) {
  const KeySym sym = keysym_of(key);
  if (sym == NoSymbol) return 0;
  KeyCode code = XKeysymToKeycode(display_.get(), sym);
  if (code == 0) {
    // Our own cache of the map does not know the codes we bound.
    if (const auto bound = bound_.find(sym); bound != bound_.end()) code = bound->second;
  }
  if (code == 0 && bind_missing) code = bind_spare_code(sym);
  return code;
}

// One snapshot of the keyboard serves all the keys, so the answer describes a single moment. A
// plain modifier is reported by the sides that are down, and a key without a code counts as not
// held.
KeyState X11Keyboard::held_keys(const KeyCombo& keys) {
  KeyState held;
  if (keys.empty()) return held;
  std::lock_guard lock(mutex_);
  std::array<char, 32> keymap{};
  XQueryKeymap(display_.get(), keymap.data());
  for (const Key wanted : keys) {
    for (const Key key : keys_meant_by(wanted)) {
      const KeyCode code = code_of(key);
      if (code != 0 && is_down(keymap, code)) held.set(key, true);
    }
  }
  return held;
}

// Presses the keys in order and releases them in reverse, so that ctrl+c goes out as ctrl down, c
// down, c up, ctrl up. The lock is held throughout, which keeps combinations sent from two threads
// from mixing.
void X11Keyboard::send(const KeyCombo& keys) {
  std::lock_guard lock(mutex_);
  Display* d = display_.get();
  std::vector<KeyCode> pressed;
  for (const Key key : keys) {
    const KeyCode code = code_of(key, true);
    if (code == 0) continue;  // no code to spare: nothing to press
    XTestFakeKeyEvent(d, code, True, CurrentTime);
    pressed.push_back(code);
  }
  for (auto code = pressed.rbegin(); code != pressed.rend(); ++code) {
    XTestFakeKeyEvent(d, *code, False, CurrentTime);
  }
  // Without this the events could stay in Xlib's output buffer; it also waits until the server has
  // handled them.
  XSync(d, False);
}

// Fails at the first key without a code, before key_of_code_ is touched. One side is enough for a
// plain modifier. No spare code is borrowed here.
Result<> X11Keyboard::prepare_keys(const KeyCombo& keys) {
  // The codes of the keys as the keyboard map has them now, both sides of a
  // plain modifier.
  std::vector<std::pair<KeyCode, Key>> codes;
  {
    std::lock_guard lock(mutex_);
    for (const Key wanted : keys) {
      bool found = false;
      for (const Key key : keys_meant_by(wanted)) {
        if (const KeyCode code = code_of(key); code != 0) {
          codes.emplace_back(code, key);
          found = true;
        }
      }
      if (!found) {
        return fail("the keyboard map has no key \"" + std::string(key_name(wanted)) + "\"");
      }
    }
  }
  // mutex_ has been released by now, so the two locks are never held together here.
  std::lock_guard lock(codes_mutex_);
  for (const auto& [code, key] : codes) {
    if (key_of_code_[code] == Key::none) key_of_code_[code] = key;
  }
  return {};
}

Result<> X11Keyboard::start_watching() {
  DisplayPtr display = open_display();
  if (!display) return fail("cannot open another connection to the X display");
  Display* d = display.get();
  std::array<unsigned char, XIMaskLen(XI_LASTEVENT)> bits{};
  XISetMask(bits.data(), XI_RawKeyPress);
  XISetMask(bits.data(), XI_RawKeyRelease);
  XIEventMask mask{XIAllMasterDevices, static_cast<int>(bits.size()), bits.data()};
  {
    ErrorTrap trap(d);
    // Selected before the keymap is read: a key pressed between the two steps still arrives as an
    // event, where the reverse order would lose it.
    XISelectEvents(d, DefaultRootWindow(d), &mask, 1);
    if (trap.failed()) return fail("the X server refuses to report key events (XInput 2)");
  }
  // Keys already down when watching starts count as held.
  std::array<char, 32> keymap{};
  XQueryKeymap(d, keymap.data());
  KeyState held;
  {
    std::lock_guard lock(codes_mutex_);
    for (int code = 0; code < 256; ++code) {
      if (is_down(keymap, static_cast<KeyCode>(code))) held.set(key_of_code_[code], true);
    }
  }
  // The held keys are handed over before the thread exists, so they are in place before its first
  // event.
  start_from(held);

  std::array<int, 2> ends{-1, -1};
  if (pipe2(ends.data(), O_CLOEXEC) != 0) {
    return fail(std::string("cannot make a pipe: ") + std::strerror(errno));
  }
  wake_read_ = FileDescriptor(ends[0]);
  wake_write_ = FileDescriptor(ends[1]);
  // The thread reads the connection and the pipe without a lock, so both must be in their members
  // before it starts.
  watch_display_ = std::move(display);
  watcher_ = std::thread([this] { watch(); });
  return {};
}

// Runs until the destructor writes to the pipe, poll fails, or the connection breaks.
void X11Keyboard::watch() {
  Display* d = watch_display_.get();
  const int x_fd = ConnectionNumber(d);
  for (;;) {
    // Xlib may already have read events into its own queue, where poll on the socket cannot see
    // them, so the queue is emptied before each wait.
    while (XPending(d) > 0) {
      XEvent event;
      XNextEvent(d, &event);
      XGenericEventCookie* cookie = &event.xcookie;
      if (cookie->type != GenericEvent || cookie->extension != xi_opcode_) continue;
      const EventData data(d, cookie);
      if (!data) continue;
      const int code = static_cast<const XIRawEvent*>(cookie->data)->detail;
      // Keeps the index within key_of_code_'s 256 entries.
      if (code < 0 || code >= 256) continue;
      // A slow action delays the key events behind it. An action must not destroy the keyboard,
      // because the destructor would then join its own thread.
      if (cookie->evtype == XI_RawKeyPress) {
        // The actions run here, on the watcher's thread.
        for (const Action& action : press(key_of_code(code))) (*action)();
      } else if (cookie->evtype == XI_RawKeyRelease) {
        release(key_of_code(code));
      }
    }
    // Built anew each round with revents at zero, so after an interrupted poll neither check below
    // fires and the loop goes on.
    std::array<pollfd, 2> fds{pollfd{x_fd, POLLIN, 0}, pollfd{wake_read_.get(), POLLIN, 0}};
    if (poll(fds.data(), fds.size(), -1) < 0 && errno != EINTR) return;
    if ((fds[1].revents & POLLIN) != 0) return;
    if ((fds[0].revents & (POLLHUP | POLLERR)) != 0) return;  // the server went away
  }
}

// Returns a copy and lets go of the lock before the caller enters the hotkey table. Holding it
// there would reverse the order in which prepare_keys may take the two locks.
Key X11Keyboard::key_of_code(int code) {
  std::lock_guard lock(codes_mutex_);
  return key_of_code_[code];
}

}  // namespace velodial::x11
