#include "platform/win32/win32_keyboard.h"

#include <windows.h>

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <future>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "platform/win32/win32_keys.h"

namespace velodial::win32 {

namespace {

INPUT key_event(Key key, bool release) {
  const Win32Key code = key_to_send(key);
  INPUT input{};
  input.type = INPUT_KEYBOARD;
  // Both codes travel together: programs built on SDL, the emulator among
  // them, read the scan code, and Wine drops an event that has only a scan
  // code.
  input.ki.wVk = code.vk;
  input.ki.wScan = scan_code_to_send(key);
  input.ki.dwFlags =
      (code.extended ? KEYEVENTF_EXTENDEDKEY : 0u) | (release ? KEYEVENTF_KEYUP : 0u);
  return input;
}

// A low-level keyboard hook, removed when the owner goes. It must be removed
// on the thread that installed it.
class KeyboardHook {
 public:
  explicit KeyboardHook(HOOKPROC procedure)
      : hook_(SetWindowsHookExW(WH_KEYBOARD_LL, procedure, GetModuleHandleW(nullptr), 0)) {}
  ~KeyboardHook() {
    if (hook_ != nullptr) UnhookWindowsHookEx(hook_);
  }
  KeyboardHook(const KeyboardHook&) = delete;
  KeyboardHook& operator=(const KeyboardHook&) = delete;

  explicit operator bool() const { return hook_ != nullptr; }

 private:
  HHOOK hook_;
};

}  // namespace

// Watches every key event of the desktop through a low-level keyboard hook,
// feeds them to the hotkey table and runs the actions of the hotkeys they
// complete. The hook lives on a thread of its own with a message loop (the
// system calls the hook through that loop); the actions run on a second
// thread, because Windows drops a low-level hook that keeps the keyboard
// waiting longer than a fraction of a second, and every key typed anywhere
// waits for the hook meanwhile.
class HotkeyWatcher {
 public:
  explicit HotkeyWatcher(HotkeyTable& table) : table_(table) {}
  HotkeyWatcher(const HotkeyWatcher&) = delete;
  HotkeyWatcher& operator=(const HotkeyWatcher&) = delete;

  ~HotkeyWatcher() {
    if (hook_thread_.joinable()) {
      PostThreadMessageW(hook_thread_id_, WM_QUIT, 0, 0);
      hook_thread_.join();
    }
    {
      std::lock_guard lock(queue_mutex_);
      stopping_ = true;
    }
    queue_changed_.notify_all();
    if (action_thread_.joinable()) action_thread_.join();
  }

  // Installs the hook; false when the system refuses it.
  bool start() {
    std::promise<bool> installed;
    std::future<bool> result = installed.get_future();
    hook_thread_ = std::thread(&HotkeyWatcher::hook_main, this, std::move(installed));
    if (!result.get()) {
      hook_thread_.join();
      return false;
    }
    action_thread_ = std::thread(&HotkeyWatcher::action_main, this);
    return true;
  }

 private:
  using Action = HotkeyTable::Action;

  static LRESULT CALLBACK hook_proc(int code, WPARAM message, LPARAM data) {
    if (code == HC_ACTION && current_ != nullptr) {
      current_->on_key(*reinterpret_cast<const KBDLLHOOKSTRUCT*>(data));
    }
    // Every key goes on to the window in front, hotkey or not.
    return CallNextHookEx(nullptr, code, message, data);
  }

  void hook_main(std::promise<bool> installed) {
    // Make sure the thread has a message queue before anyone posts to it.
    MSG message;
    PeekMessageW(&message, nullptr, WM_USER, WM_USER, PM_NOREMOVE);
    hook_thread_id_ = GetCurrentThreadId();
    current_ = this;
    {
      const KeyboardHook hook(hook_proc);
      installed.set_value(static_cast<bool>(hook));
      if (hook) {
        while (GetMessageW(&message, nullptr, 0, 0) > 0) {
          TranslateMessage(&message);
          DispatchMessageW(&message);
        }
      }
    }
    current_ = nullptr;
  }

  // The hook's thread only: quick, no waiting on anything slow.
  void on_key(const KBDLLHOOKSTRUCT& event) {
    const Key key =
        key_from_event(event.vkCode, event.scanCode, (event.flags & LLKHF_EXTENDED) != 0);
    if (key == Key::none) return;
    if ((event.flags & LLKHF_UP) != 0) {
      table_.release(key);
      return;
    }
    for (Action& fired : table_.press(key)) {
      {
        std::lock_guard queue_lock(queue_mutex_);
        queue_.push_back(std::move(fired));
      }
      queue_changed_.notify_one();
    }
  }

  void action_main() {
    std::unique_lock lock(queue_mutex_);
    while (true) {
      queue_changed_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
      if (stopping_) return;
      const Action action = std::move(queue_.front());
      queue_.pop_front();
      lock.unlock();
      (*action)();
      lock.lock();
    }
  }

  // The watcher whose hook runs on this thread.
  static thread_local HotkeyWatcher* current_;

  HotkeyTable& table_;

  DWORD hook_thread_id_ = 0;
  std::thread hook_thread_;

  std::mutex queue_mutex_;
  std::condition_variable queue_changed_;
  std::deque<Action> queue_;
  bool stopping_ = false;
  std::thread action_thread_;
};

thread_local HotkeyWatcher* HotkeyWatcher::current_ = nullptr;

Win32Keyboard::Win32Keyboard() = default;

Win32Keyboard::~Win32Keyboard() = default;

KeyState Win32Keyboard::held_keys(const KeyCombo& keys) {
  KeyState held;
  for (const Key wanted : keys) {
    for (const Key key : keys_meant_by(wanted)) {
      const std::uint8_t vk = key_to_send(key).vk;
      // The high bit is the state now; the low bit (pressed since the last
      // call) belongs to whoever asked last and means nothing here.
      if (vk != 0 && (GetAsyncKeyState(vk) & 0x8000) != 0) held.set(key, true);
    }
  }
  return held;
}

void Win32Keyboard::send(const KeyCombo& keys) {
  std::vector<INPUT> events;
  events.reserve(keys.size() * 2);
  for (Key key : keys) {
    if (key_to_send(key).vk != 0) events.push_back(key_event(key, false));
  }
  for (auto key = keys.rbegin(); key != keys.rend(); ++key) {
    if (key_to_send(*key).vk != 0) events.push_back(key_event(*key, true));
  }
  if (events.empty()) return;
  // One call, so that no real key press can fall between the presses and
  // the releases.
  SendInput(static_cast<UINT>(events.size()), events.data(), sizeof(INPUT));
}

Result<> Win32Keyboard::prepare_keys(const KeyCombo& keys) {
  for (Key key : keys) {
    if (key_to_send(key).vk == 0) {
      return fail("Windows has no key \"" + std::string(key_name(key)) + "\"");
    }
  }
  return {};
}

Result<> Win32Keyboard::start_watching() {
  auto watcher = std::make_unique<HotkeyWatcher>(static_cast<HotkeyTable&>(*this));
  if (!watcher->start()) return fail("Windows refused the low-level keyboard hook");
  watcher_ = std::move(watcher);
  return {};
}

}  // namespace velodial::win32
