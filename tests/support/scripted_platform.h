#pragma once

// An in-memory desktop for unit tests of the logic that sits on the platform
// interfaces (the overlay controller, the gear listener, the window search).
// Nothing here touches a display: the test sets up windows, titles,
// rectangles, pictures, the foreground window and the held keys, and reads
// back what the code under test captured and sent.
//
//   velodial::test::ScriptedWindowSystem windows;
//   WindowHandle game = windows.add_window("DOSBox INDYCAR", {100, 50, 756, 575},
//                                          {640, 480}, Image(640, 480));
//   windows.set_foreground(game);
//   windows.window(game).visible = false;  // minimized
//   ...
//   windows.close_window(game);  // later queries answer "gone"
//
//   velodial::test::ScriptedKeyboard keys;
//   keys.hold(Key::a);                       // is_pressed({a}) is now true
//   keys.on_send([&](const KeyCombo& k) { ... });  // e.g. let the "game" shift
//   keys.wait_for_sent(3, std::chrono::seconds(5));
//   keys.fire_hotkey({Key::ctrl, Key::s});   // runs the action on a thread
//
// ScriptedWindowSystem is meant for one thread (the watch thread), like the
// real ones. ScriptedKeyboard may be used from several threads at once: the
// gear listener polls and sends on its own thread while the test holds keys.

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "core/image.h"
#include "core/key_names.h"
#include "platform/key_state.h"
#include "platform/keyboard.h"
#include "platform/platform.h"
#include "platform/window_system.h"

namespace velodial::test {

class ScriptedWindowSystem : public WindowSystem {
 public:
  // Everything the desktop says about one window. Change a window in place
  // with `window(handle)`.
  struct Window {
    std::string title;
    ScreenRect outer;  // the outer rectangle, frame included
    ClientSize client;
    // What exact_title_height reports; leave empty to have the title height
    // derived from the two rectangles (as on Windows).
    std::optional<int> exact_title;
    Image picture;  // what a capture returns, as it is
    bool visible = true;
    WindowOwner owner;  // what owner_of reports
  };

  // Adds a window after those already there (the system's order is the order
  // of adding) and returns its handle, which is never 0.
  WindowHandle add_window(Window window) {
    const WindowHandle handle{next_handle_++};
    order_.push_back(handle);
    windows_.emplace(handle.value, std::move(window));
    return handle;
  }
  // The same from its parts; set the rest through `window(handle)`.
  WindowHandle add_window(std::string title, ScreenRect outer = {}, ClientSize client = {},
                          Image picture = {}) {
    Window window;
    window.title = std::move(title);
    window.outer = outer;
    window.client = client;
    window.picture = std::move(picture);
    return add_window(std::move(window));
  }

  // The window's description, to change it between ticks. Throws for a
  // handle that was never added or was closed.
  Window& window(WindowHandle handle) {
    const auto found = windows_.find(handle.value);
    if (found == windows_.end()) throw std::out_of_range("no such scripted window");
    return found->second;
  }

  // The window is gone: it is no longer listed and every query about it
  // answers "no".
  void close_window(WindowHandle handle) {
    windows_.erase(handle.value);
    order_.erase(std::remove(order_.begin(), order_.end(), handle), order_.end());
    if (foreground_ == handle) foreground_ = {};
  }

  // The window in front; {} for none.
  void set_foreground(WindowHandle handle) { foreground_ = handle; }
  // Whether a window manager still holds the program's own hidden windows.
  void set_manager_holds(bool holds) { manager_holds_ = holds; }

  // Whether capture_client_parts refreshes parts, as the real backends do;
  // off, it always asks for a whole capture.
  void serve_parts(bool serve) { serve_parts_ = serve; }
  // What undrawn_since_last_tick says of every window: as a backend that
  // keeps a record of drawing says of one that nothing was drawn in.
  void set_undrawn(bool undrawn) { undrawn_ = undrawn; }
  // How many captures of parts succeeded.
  int part_captures() const { return part_captures_; }

  // How many captures succeeded, and of which window the last one was.
  int captures() const { return captures_; }
  WindowHandle last_captured() const { return last_captured_; }
  // The windows followed, each once, in the order first followed; and how
  // many captures were of a window not followed before.
  const std::vector<WindowHandle>& followed() const { return followed_; }
  int unfollowed_captures() const { return unfollowed_captures_; }

  const std::vector<TopLevelWindow>& top_level_windows() override {
    listed_.clear();
    for (const WindowHandle handle : order_)
      listed_.push_back({handle, windows_.at(handle.value).title});
    return listed_;
  }
  void follow(WindowHandle handle) override {
    if (std::find(followed_.begin(), followed_.end(), handle) == followed_.end()) {
      followed_.push_back(handle);
    }
  }
  const WindowOwner& owner_of(WindowHandle handle) override {
    ++owner_questions_;
    const Window* w = find(handle);
    return w == nullptr ? no_owner_ : w->owner;
  }
  // How often owner_of was asked.
  int owner_questions() const { return owner_questions_; }
  bool exists(WindowHandle handle) override { return find(handle) != nullptr; }
  bool manager_let_go(WindowHandle /*own_window*/) override { return !manager_holds_; }
  bool is_visible(WindowHandle handle) override {
    const Window* w = find(handle);
    return w != nullptr && w->visible;
  }
  bool is_foreground(WindowHandle handle) override {
    return find(handle) != nullptr && foreground_ == handle;
  }
  std::optional<ScreenRect> window_rect(WindowHandle handle) override {
    const Window* w = find(handle);
    if (w == nullptr) return std::nullopt;
    return w->outer;
  }
  std::optional<ClientSize> client_size(WindowHandle handle) override {
    const Window* w = find(handle);
    if (w == nullptr) return std::nullopt;
    return w->client;
  }
  std::optional<int> exact_title_height(WindowHandle handle) override {
    const Window* w = find(handle);
    if (w == nullptr) return std::nullopt;
    return w->exact_title;
  }
  // Like the real backends: nothing for a window that is gone, hidden or
  // has an empty picture.
  bool capture_client(WindowHandle handle, Image& into) override {
    const Window* w = find(handle);
    if (w == nullptr || !w->visible || w->picture.empty()) return false;
    into = w->picture;
    ++captures_;
    if (std::find(followed_.begin(), followed_.end(), handle) == followed_.end()) {
      ++unfollowed_captures_;
    }
    last_captured_ = handle;
    return true;
  }
  bool undrawn_since_last_tick(WindowHandle /*handle*/) override { return undrawn_; }
  // Copies only the rectangles from the picture, into a capture of its size
  // and format.
  bool capture_client_parts(WindowHandle handle, std::span<const PixelRect> rects,
                            Image& into) override {
    const Window* w = find(handle);
    if (!serve_parts_ || w == nullptr || !w->visible || w->picture.empty()) return false;
    const Image& from = w->picture;
    if (into.width() != from.width() || into.height() != from.height() ||
        into.format() != from.format()) {
      return false;
    }
    const int bpp = bytes_per_pixel(from.format());
    for (const PixelRect& r : rects) {
      const int left = std::max(r.left, 0);
      const int right = std::min(r.right, from.width());
      if (right <= left) continue;
      for (int y = std::max(r.top, 0); y < std::min(r.bottom, from.height()); ++y) {
        std::memcpy(into.row(y) + left * bpp, from.row(y) + left * bpp,
                    static_cast<std::size_t>((right - left) * bpp));
      }
    }
    ++part_captures_;
    return true;
  }

 private:
  const Window* find(WindowHandle handle) const {
    const auto found = windows_.find(handle.value);
    return found == windows_.end() ? nullptr : &found->second;
  }

  std::uint64_t next_handle_ = 0x100;
  std::vector<WindowHandle> order_;
  std::map<std::uint64_t, Window> windows_;
  std::vector<TopLevelWindow> listed_;
  WindowOwner no_owner_;
  int owner_questions_ = 0;
  WindowHandle foreground_;
  bool manager_holds_ = false;
  int captures_ = 0;
  bool undrawn_ = false;
  bool serve_parts_ = false;
  int part_captures_ = 0;
  WindowHandle last_captured_;
  std::vector<WindowHandle> followed_;
  int unfollowed_captures_ = 0;
};

class ScriptedKeyboard : public Keyboard {
 public:
  // Holding and releasing keys. As on the real keyboards, asking for "shift",
  // "ctrl" or "alt" is answered by either side; holding one of them holds the
  // left side.
  void hold(Key key) {
    std::lock_guard lock(mutex_);
    held_.set(key, true);
  }
  void release(Key key) {
    std::lock_guard lock(mutex_);
    held_.set(key, false);
  }
  void release_all() {
    std::lock_guard lock(mutex_);
    held_.clear();
  }

  // Every combination sent so far, oldest first.
  std::vector<KeyCombo> sent() const {
    std::lock_guard lock(mutex_);
    return sent_;
  }
  void clear_sent() {
    std::lock_guard lock(mutex_);
    sent_.clear();
  }

  // Called on the sending thread after each send, outside the keyboard's
  // lock: the place to let a scripted game react (change its gear, say).
  void on_send(std::function<void(const KeyCombo&)> reaction) {
    std::lock_guard lock(mutex_);
    reaction_ = std::move(reaction);
  }

  // Waits until at least `count` combinations have been sent in all, or the
  // time is up; returns whether they were.
  bool wait_for_sent(std::size_t count, std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    return sent_changed_.wait_for(lock, timeout, [&] { return sent_.size() >= count; });
  }

  // Whether add_hotkey succeeds; true unless a test says otherwise.
  void set_hotkeys_available(bool available) {
    std::lock_guard lock(mutex_);
    hotkeys_available_ = available;
  }

  // Presses the combination as far as the hotkeys are concerned: every action
  // registered for exactly these keys runs, on a thread of its own as with
  // the real facility. Returns once they have finished, with the number of
  // actions run.
  int fire_hotkey(const KeyCombo& keys) {
    std::vector<std::function<void()>> actions;
    {
      std::lock_guard lock(mutex_);
      for (const auto& [combo, action] : hotkeys_) {
        if (combo == keys) actions.push_back(action);
      }
    }
    std::thread facility([&] {
      for (auto& action : actions) action();
    });
    facility.join();
    return static_cast<int>(actions.size());
  }

  // The combinations registered with add_hotkey, in the order registered.
  std::vector<KeyCombo> hotkeys() const {
    std::lock_guard lock(mutex_);
    std::vector<KeyCombo> combos;
    for (const auto& entry : hotkeys_) combos.push_back(entry.first);
    return combos;
  }

  KeyState held_keys(const KeyCombo& /*keys*/) override {
    std::lock_guard lock(mutex_);
    return held_;
  }

  void send(const KeyCombo& keys) override {
    std::function<void(const KeyCombo&)> reaction;
    {
      std::lock_guard lock(mutex_);
      sent_.push_back(keys);
      reaction = reaction_;
    }
    sent_changed_.notify_all();
    if (reaction) reaction(keys);
  }

  Result<> add_hotkey(const KeyCombo& keys, std::function<void()> action) override {
    std::lock_guard lock(mutex_);
    if (!hotkeys_available_ || keys.empty()) return fail("the scripted keyboard has no hotkeys");
    hotkeys_.emplace_back(keys, std::move(action));
    return {};
  }

 private:
  mutable std::mutex mutex_;
  std::condition_variable sent_changed_;
  KeyState held_;
  std::vector<KeyCombo> sent_;
  std::function<void(const KeyCombo&)> reaction_;
  std::vector<std::pair<KeyCombo, std::function<void()>>> hotkeys_;
  bool hotkeys_available_ = true;
};

// Both together, for code that takes a whole Platform: move `platform` into
// the code under test and keep scripting through `windows` and `keyboard`,
// which stay valid as long as whoever owns the Platform keeps it.
struct ScriptedPlatform {
  ScriptedWindowSystem* windows = nullptr;
  ScriptedKeyboard* keyboard = nullptr;
  Platform platform;

  ScriptedPlatform() {
    auto w = std::make_unique<ScriptedWindowSystem>();
    auto k = std::make_unique<ScriptedKeyboard>();
    windows = w.get();
    keyboard = k.get();
    platform.windows = std::move(w);
    platform.keyboard = std::move(k);
  }
};

}  // namespace velodial::test
