/*
 * Each question about a window turns its handle into an X window id, then goes to desktop_ for
 * properties and geometry or to capture_ for pixels. The way in is asked_about(), which reads
 * pending events first and refuses None and the root window. Objects come only from open(), which
 * sets capture_ after the constructor has run; the other methods use it unchecked. Listings are
 * built in members and returned by reference, so the next listing overwrites the last.
 */
#include "platform/x11/x11_window_system.h"

#include <X11/extensions/XShm.h>
#include <X11/extensions/Xcomposite.h>

#include <algorithm>
#include <cstdint>

#include "core/startup_error.h"

namespace velodial::x11 {
namespace {

Window as_window(WindowHandle handle) { return static_cast<Window>(handle.value); }
// The id is only widened to 64 bits, so as_window() gives back the same id, and a handle of 0 is
// None.
WindowHandle as_handle(Window window) { return WindowHandle{static_cast<std::uint64_t>(window)}; }

}  // namespace

std::unique_ptr<X11WindowSystem> X11WindowSystem::open(DisplayPtr display) {
  Display* d = display.get();
  int major = 0;
  int minor = 2;
  // The version is asked for only once the extension is known to be there. The call overwrites
  // major and minor with its answer: 0.1 is refused, 0.2 and 1.0 pass.
  if (!has_extension(d, "Composite") || XCompositeQueryVersion(d, &major, &minor) == 0 ||
      (major == 0 && minor < 2)) {
    throw StartupError("The X server has no Composite extension (version 0.2 or later)");
  }
  if (!XShmQueryExtension(d)) {
    throw StartupError("The X server has no MIT-SHM extension");
  }
  // The constructor is private, so std::make_unique cannot reach it. Owned from here on, the
  // system is destroyed and its connection closed if the capture below fails.
  std::unique_ptr<X11WindowSystem> system(new X11WindowSystem(std::move(display)));
  system->capture_ = CompositeCapture::open(system->desktop_);
  // The query above tells only that the server knows MIT-SHM. A remote server can say yes and
  // still be unable to attach our memory, hence this second check.
  if (!system->capture_) {
    throw StartupError(
        "The X server cannot share memory with Velodial (MIT-SHM); is the display remote?");
  }
  return system;
}

X11WindowSystem::X11WindowSystem(DisplayPtr display)
    : display_(std::move(display)), desktop_(display_.get()) {}

X11WindowSystem::~X11WindowSystem() = default;

std::optional<Window> X11WindowSystem::asked_about(WindowHandle window) {
  // What the desktop keeps is as fresh as the events read.
  desktop_.pump_events();
  const Window id = as_window(window);
  // Passing here does not mean that the window exists; callers still handle a query that finds
  // nothing.
  if (id == None || id == desktop_.root()) return std::nullopt;
  return id;
}

const std::vector<TopLevelWindow>& X11WindowSystem::top_level_windows() {
  desktop_.pump_events();
  const ClientList& list = desktop_.client_list();
  clients_.assign(list.clients.begin(), list.clients.end());
  if (list.from_manager) {
    // A manager lists only the windows it manages: a client that unmaps
    // itself (an emulator changing its video mode, say) drops out of the list
    // while it still exists. The windows we follow stay listed, after the
    // manager's, as long as they exist.
    capture_->each_followed([&](Window client) {
      // A followed window that the manager also lists appears once: A, B listed and B, C followed
      // give A, B, C.
      if (std::find(clients_.begin(), clients_.end(), client) == clients_.end()) {
        clients_.push_back(client);
      }
    });
  }
  // Kept between calls, strings included: in the steady state a listing
  // allocates nothing.
  listed_.resize(clients_.size());
  for (std::size_t i = 0; i < clients_.size(); ++i) {
    // resize() keeps the entries of the previous listing, so handle and title are both overwritten
    // for every index.
    listed_[i].handle = as_handle(clients_[i]);
    listed_[i].title = desktop_.title_of(clients_[i]);
  }
  return listed_;
}

void X11WindowSystem::follow(WindowHandle window) {
  if (const auto id = asked_about(window)) capture_->follow(*id);
}

const WindowOwner& X11WindowSystem::owner_of(WindowHandle window) {
  // Returned by reference, so it has to outlive the call.
  static const WindowOwner nobody;
  const auto id = asked_about(window);
  return id ? desktop_.owner_of(*id) : nobody;
}

bool X11WindowSystem::exists(WindowHandle window) {
  const auto id = asked_about(window);
  return id && desktop_.attributes(*id).has_value();
}

bool X11WindowSystem::is_visible(WindowHandle window) {
  const auto id = asked_about(window);
  if (!id) return false;
  const auto attributes = desktop_.attributes(*id);
  // IsViewable needs every ancestor mapped too, not just the window. Minimized is asked separately
  // because a manager may keep a minimized window mapped.
  return attributes && attributes->map_state == IsViewable && !desktop_.minimized(*id);
}

bool X11WindowSystem::is_foreground(WindowHandle window) {
  if (!asked_about(window)) return false;
  // The manager may not have caught up with a window that just closed.
  if (const auto active = desktop_.active_window()) {
    // When an active window is named, it decides alone and the input focus is not consulted.
    return *active == as_window(window) && exists(window);
  }
  const auto focus = desktop_.input_focus();
  if (!focus) return false;
  // The focus can sit on a child window, so both sides are compared by their top level.
  const auto focus_top = desktop_.top_level_of(*focus);
  const auto window_top = desktop_.top_level_of(as_window(window));
  return focus_top && window_top && *focus_top == *window_top;
}

std::optional<ScreenRect> X11WindowSystem::window_rect(WindowHandle window) {
  const auto id = asked_about(window);
  if (!id) return std::nullopt;
  const auto size = client_size(window);
  const auto extents = desktop_.frame_extents(*id);
  if (!size || !extents) return std::nullopt;
  // The position in a window's attributes is relative to its parent, which may be the manager's
  // frame, so the origin is translated to the root instead.
  const auto origin = desktop_.translate(*id, desktop_.root());
  if (!origin) return std::nullopt;
  const auto [x, y] = *origin;
  // A client at 110,130 of 800x600 with extents left 5, top 30, right 5, bottom 5 gives
  // 105,100,915,735.
  return ScreenRect{x - extents->left, y - extents->top, x + size->width + extents->right,
                    y + size->height + extents->bottom};
}

std::optional<ClientSize> X11WindowSystem::client_size(WindowHandle window) {
  const auto id = asked_about(window);
  if (!id) return std::nullopt;
  const auto attributes = desktop_.attributes(*id);
  if (!attributes) return std::nullopt;
  return ClientSize{attributes->width, attributes->height};
}

std::optional<int> X11WindowSystem::exact_title_height(WindowHandle window) {
  const auto id = asked_about(window);
  if (!id) return std::nullopt;
  const auto extents = desktop_.frame_extents(*id);
  if (!extents) return std::nullopt;
  return extents->top;
}

bool X11WindowSystem::capture_client(WindowHandle window, Image& into) {
  const auto id = asked_about(window);
  return id && capture_->capture(*id, into);
}

bool X11WindowSystem::capture_client_parts(WindowHandle window, std::span<const PixelRect> rects,
                                           Image& into) {
  const auto id = asked_about(window);
  return id && capture_->capture_parts(*id, rects, into);
}

bool X11WindowSystem::capture_client_drawn_parts(WindowHandle window,
                                                 std::span<const PixelRect> rects,
                                                 std::span<const PixelRect> where_drawn, bool& lit,
                                                 Image& into) {
  // For a refused handle neither lit nor into is touched, so the result must be looked at before
  // them.
  const auto id = asked_about(window);
  return id && capture_->capture_drawn_parts(*id, rects, where_drawn, lit, into);
}

bool X11WindowSystem::undrawn_since_last_tick(WindowHandle window) {
  const auto id = asked_about(window);
  return id && capture_->undrawn_since_last_tick(*id);
}

bool X11WindowSystem::manager_let_go(WindowHandle own_window) {
  const auto id = asked_about(own_window);
  // Unlike the other yes-or-no questions, this one answers true for a refused handle.
  return !id || desktop_.withdrawn(*id);
}

}  // namespace velodial::x11
