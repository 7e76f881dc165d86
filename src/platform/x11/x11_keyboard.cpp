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

namespace velodial::x11 {

KeySym keysym_of(Key key) {
  if (key >= Key::a && key <= Key::z) {
    return XK_a + (static_cast<int>(key) - static_cast<int>(Key::a));
  }
  if (key >= Key::digit0 && key <= Key::digit9) {
    return XK_0 + (static_cast<int>(key) - static_cast<int>(Key::digit0));
  }
  if (key >= Key::f1 && key <= Key::f24) {
    return XK_F1 + (static_cast<int>(key) - static_cast<int>(Key::f1));
  }
  if (key >= Key::keypad0 && key <= Key::keypad9) {
    return XK_KP_0 + (static_cast<int>(key) - static_cast<int>(Key::keypad0));
  }
  switch (key) {
    case Key::space:
      return XK_space;
    case Key::enter:
      return XK_Return;
    case Key::tab:
      return XK_Tab;
    case Key::esc:
      return XK_Escape;
    case Key::backspace:
      return XK_BackSpace;
    case Key::insert:
      return XK_Insert;
    case Key::del:
      return XK_Delete;
    case Key::home:
      return XK_Home;
    case Key::end:
      return XK_End;
    case Key::page_up:
      return XK_Page_Up;
    case Key::page_down:
      return XK_Page_Down;
    case Key::up:
      return XK_Up;
    case Key::down:
      return XK_Down;
    case Key::left:
      return XK_Left;
    case Key::right:
      return XK_Right;
    case Key::shift:
    case Key::left_shift:
      return XK_Shift_L;
    case Key::right_shift:
      return XK_Shift_R;
    case Key::ctrl:
    case Key::left_ctrl:
      return XK_Control_L;
    case Key::right_ctrl:
      return XK_Control_R;
    case Key::alt:
    case Key::left_alt:
      return XK_Alt_L;
    case Key::right_alt:
      return XK_Alt_R;
    case Key::keypad_plus:
      return XK_KP_Add;
    case Key::keypad_minus:
      return XK_KP_Subtract;
    case Key::keypad_multiply:
      return XK_KP_Multiply;
    case Key::keypad_divide:
      return XK_KP_Divide;
    case Key::keypad_decimal:
      return XK_KP_Decimal;
    case Key::keypad_enter:
      return XK_KP_Enter;
    case Key::minus:
      return XK_minus;
    case Key::equal:
      return XK_equal;
    case Key::left_bracket:
      return XK_bracketleft;
    case Key::right_bracket:
      return XK_bracketright;
    case Key::backslash:
      return XK_backslash;
    case Key::semicolon:
      return XK_semicolon;
    case Key::apostrophe:
      return XK_apostrophe;
    case Key::grave:
      return XK_grave;
    case Key::comma:
      return XK_comma;
    case Key::period:
      return XK_period;
    case Key::slash:
      return XK_slash;
    default:
      return NoSymbol;
  }
}

std::unique_ptr<X11Keyboard> X11Keyboard::open(DisplayPtr display, std::string& error) {
  Display* d = display.get();
  int event_base = 0;
  int error_base = 0;
  int major = 0;
  int minor = 0;
  if (!XTestQueryExtension(d, &event_base, &error_base, &major, &minor)) {
    error = "The X server has no XTEST extension";
    return nullptr;
  }
  int xi_opcode = 0;
  int xi_major = 2;
  int xi_minor = 2;
  // Raw events reach a client that does not grab the keyboard from XInput 2.1 on.
  if (!XQueryExtension(d, "XInputExtension", &xi_opcode, &event_base, &error_base) ||
      XIQueryVersion(d, &xi_major, &xi_minor) != Success || xi_major < 2 ||
      (xi_major == 2 && xi_minor < 1)) {
    error = "The X server has no XInput extension of version 2.1 or later";
    return nullptr;
  }
  return std::unique_ptr<X11Keyboard>(new X11Keyboard(std::move(display), xi_opcode));
}

X11Keyboard::X11Keyboard(DisplayPtr display, int xi_opcode)
    : display_(std::move(display)), xi_opcode_(xi_opcode) {}

X11Keyboard::~X11Keyboard() {
  if (watcher_.joinable()) {
    const char stop = 'q';
    while (write(wake_write_.get(), &stop, 1) < 0 && errno == EINTR) {
    }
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
    const KeySym* syms = map.get() + static_cast<std::ptrdiff_t>(code - min_code) * per_code;
    if (std::all_of(syms, syms + per_code, [](KeySym s) { return s == NoSymbol; })) {
      spare = static_cast<KeyCode>(code);
    }
  }
  if (spare == 0) return 0;
  ErrorTrap trap(d);
  XChangeKeyboardMapping(d, spare, 1, &sym, 1);
  if (trap.failed()) return 0;
  bound_[sym] = spare;
  return spare;
}

X11Keyboard::Codes X11Keyboard::codes_of(Key key, bool bind_missing) {
  Display* d = display_.get();
  Codes codes;
  const auto add = [&](KeySym sym) {
    KeyCode code = XKeysymToKeycode(d, sym);
    if (code == 0) {
      // Our own cache of the map does not know the codes we bound.
      if (const auto bound = bound_.find(sym); bound != bound_.end()) code = bound->second;
    }
    if (code == 0 && bind_missing) code = bind_spare_code(sym);
    if (code != 0) codes.push_back(code);
  };
  switch (key) {
    case Key::shift:
      add(XK_Shift_L);
      add(XK_Shift_R);
      break;
    case Key::ctrl:
      add(XK_Control_L);
      add(XK_Control_R);
      break;
    case Key::alt:
      add(XK_Alt_L);
      add(XK_Alt_R);
      break;
    default:
      if (const KeySym sym = keysym_of(key); sym != NoSymbol) add(sym);
  }
  return codes;
}

bool X11Keyboard::is_pressed(const KeyCombo& keys) {
  if (keys.empty()) return false;
  std::lock_guard lock(mutex_);
  // One snapshot for the whole combination.
  std::array<char, 32> map{};
  XQueryKeymap(display_.get(), map.data());
  const auto down = [&](KeyCode code) { return (map[code / 8] >> (code % 8)) & 1; };
  return std::all_of(keys.begin(), keys.end(), [&](Key key) {
    const Codes codes = codes_of(key);
    return std::any_of(codes.begin(), codes.end(), down);
  });
}

void X11Keyboard::send(const KeyCombo& keys) {
  std::lock_guard lock(mutex_);
  Display* d = display_.get();
  std::vector<KeyCode> pressed;
  for (const Key key : keys) {
    const Codes codes = codes_of(key, true);
    if (codes.empty()) continue;  // no code to spare: nothing to press
    XTestFakeKeyEvent(d, codes.front(), True, CurrentTime);
    pressed.push_back(codes.front());
  }
  for (auto code = pressed.rbegin(); code != pressed.rend(); ++code) {
    XTestFakeKeyEvent(d, *code, False, CurrentTime);
  }
  XSync(d, False);
}

bool X11Keyboard::add_hotkey(const KeyCombo& keys, std::function<void()> action, std::string& why) {
  if (keys.empty() || !action) {
    why = "no keys or no action";
    return false;
  }
  Hotkey hotkey;
  {
    std::lock_guard lock(mutex_);
    for (const Key key : keys) {
      hotkey.keys.push_back(codes_of(key));
      if (hotkey.keys.back().empty()) {
        why = "the keyboard map has no key \"" + std::string(key_name(key)) + "\"";
        return false;
      }
    }
  }
  hotkey.action = std::move(action);
  std::lock_guard lock(hotkeys_mutex_);
  if (!watcher_.joinable() && !start_watching(why)) return false;
  hotkeys_.push_back(std::move(hotkey));
  return true;
}

bool X11Keyboard::start_watching(std::string& why) {
  DisplayPtr display = open_display();
  if (!display) {
    why = "cannot open another connection to the X display";
    return false;
  }
  Display* d = display.get();
  std::array<unsigned char, XIMaskLen(XI_LASTEVENT)> bits{};
  XISetMask(bits.data(), XI_RawKeyPress);
  XISetMask(bits.data(), XI_RawKeyRelease);
  XIEventMask mask{XIAllMasterDevices, static_cast<int>(bits.size()), bits.data()};
  {
    ErrorTrap trap(d);
    XISelectEvents(d, DefaultRootWindow(d), &mask, 1);
    if (trap.failed()) {
      why = "the X server refuses to report key events (XInput 2)";
      return false;
    }
  }
  // Keys already down when watching starts count as held.
  std::array<char, 32> map{};
  XQueryKeymap(d, map.data());
  for (int code = 0; code < 256; ++code) held_[code] = (map[code / 8] >> (code % 8)) & 1;

  std::array<int, 2> ends{-1, -1};
  if (pipe2(ends.data(), O_CLOEXEC) != 0) {
    why = std::string("cannot make a pipe: ") + std::strerror(errno);
    return false;
  }
  wake_read_ = FileDescriptor(ends[0]);
  wake_write_ = FileDescriptor(ends[1]);
  watch_display_ = std::move(display);
  watcher_ = std::thread([this] { watch(); });
  return true;
}

void X11Keyboard::watch() {
  Display* d = watch_display_.get();
  const int x_fd = ConnectionNumber(d);
  for (;;) {
    while (XPending(d) > 0) {
      XEvent event;
      XNextEvent(d, &event);
      XGenericEventCookie* cookie = &event.xcookie;
      if (cookie->type != GenericEvent || cookie->extension != xi_opcode_ ||
          !XGetEventData(d, cookie)) {
        continue;
      }
      const auto* raw = static_cast<const XIRawEvent*>(cookie->data);
      const int code = raw->detail;
      if (code >= 0 && code < 256) {
        if (cookie->evtype == XI_RawKeyPress) {
          // A key that is already down is repeating: the hotkey fired when
          // it went down.
          if (!held_[code]) {
            held_[code] = true;
            key_went_down(static_cast<KeyCode>(code));
          }
        } else if (cookie->evtype == XI_RawKeyRelease) {
          held_[code] = false;
        }
      }
      XFreeEventData(d, cookie);
    }
    std::array<pollfd, 2> fds{pollfd{x_fd, POLLIN, 0}, pollfd{wake_read_.get(), POLLIN, 0}};
    if (poll(fds.data(), fds.size(), -1) < 0 && errno != EINTR) return;
    if ((fds[1].revents & POLLIN) != 0) return;
    if ((fds[0].revents & (POLLHUP | POLLERR)) != 0) return;  // the server went away
  }
}

// A hotkey fires when the last key of its combination goes down while the
// others are held.
void X11Keyboard::key_went_down(KeyCode code) {
  const auto held = [&](const Codes& codes) {
    return std::any_of(codes.begin(), codes.end(), [&](KeyCode c) { return held_[c]; });
  };
  std::vector<std::function<void()>> actions;
  {
    std::lock_guard lock(hotkeys_mutex_);
    for (const Hotkey& hotkey : hotkeys_) {
      const Codes& last = hotkey.keys.back();
      if (std::find(last.begin(), last.end(), code) == last.end()) continue;
      if (std::all_of(hotkey.keys.begin(), hotkey.keys.end() - 1, held)) {
        actions.push_back(hotkey.action);
      }
    }
  }
  for (const auto& action : actions) action();
}

}  // namespace velodial::x11
