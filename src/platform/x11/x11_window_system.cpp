#include "platform/x11/x11_window_system.h"

#include <X11/Xatom.h>
#include <X11/Xlib-xcb.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xcomposite.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <xcb/shm.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstdlib>

namespace velodial::x11 {
namespace {

Window as_window(WindowHandle handle) { return static_cast<Window>(handle.value); }
WindowHandle as_handle(Window window) { return WindowHandle{static_cast<std::uint64_t>(window)}; }

// Big enough for a 640 x 480 window; larger ones grow it once.
constexpr std::size_t kInitialSharedBytes = std::size_t{640} * 480 * 4;
constexpr int kIconicState = 3;  // ICCCM's WM_STATE value for a minimized window

std::string latin1_to_utf8(const unsigned char* bytes, unsigned long count) {
  std::string text;
  text.reserve(count);
  for (unsigned long i = 0; i < count; ++i) {
    const unsigned char c = bytes[i];
    if (c < 0x80) {
      text.push_back(static_cast<char>(c));
    } else {
      text.push_back(static_cast<char>(0xC0 | (c >> 6)));
      text.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
  }
  return text;
}

// One colour channel of a visual: where its bits are and how to widen them
// to eight.
struct Channel {
  unsigned long mask;
  int shift;
  int bits;
  explicit Channel(unsigned long m)
      : mask(m), shift(m == 0 ? 0 : std::countr_zero(m)), bits(std::popcount(m)) {}
  std::uint8_t operator()(unsigned long pixel) const {
    if (bits == 0) return 0;
    const unsigned long value = (pixel & mask) >> shift;
    if (bits >= 8) return static_cast<std::uint8_t>(value >> (bits - 8));
    const unsigned long max = (1UL << bits) - 1;
    return static_cast<std::uint8_t>((value * 255 + max / 2) / max);
  }
};

// The X server's pixels into RGB, for the rare visual whose layout is not
// blue, green, red, unused in 32 bits (a 16-bit desktop, for one), through
// Xlib's own pixel reader. `layout` describes the pixels at its data.
void convert_to_rgb(XImage& layout, Image& into) {
  into.resize(layout.width, layout.height, PixelFormat::rgb);
  const Channel red(layout.red_mask);
  const Channel green(layout.green_mask);
  const Channel blue(layout.blue_mask);
  for (int y = 0; y < layout.height; ++y) {
    std::uint8_t* dst = into.row(y);
    for (int x = 0; x < layout.width; ++x) {
      const unsigned long pixel = XGetPixel(&layout, x, y);
      dst[0] = red(pixel);
      dst[1] = green(pixel);
      dst[2] = blue(pixel);
      dst += 3;
    }
  }
}

// A segment's memory lent to an image as its pixels. Dropping it hands the
// segment back to the window system, which reuses or detaches it on its own
// thread.
class LentSegment : public PixelStore {
 public:
  LentSegment(std::shared_ptr<SharedSegment> segment, const void* owner)
      : segment_(std::move(segment)), owner_(owner) {
    segment_->lent.store(true, std::memory_order_relaxed);
  }
  ~LentSegment() override { segment_->lent.store(false, std::memory_order_release); }
  LentSegment(const LentSegment&) = delete;
  LentSegment& operator=(const LentSegment&) = delete;

  std::uint8_t* bytes() override { return segment_->bytes(); }
  std::size_t capacity() const override { return segment_->size(); }
  SharedSegment& segment() { return *segment_; }
  const void* owner() const { return owner_; }

 private:
  std::shared_ptr<SharedSegment> segment_;
  const void* owner_;
};

std::vector<Window> children_of(Display* display, Window window) {
  ErrorTrap trap(display);
  Window root = None;
  Window parent = None;
  Window* children = nullptr;
  unsigned int count = 0;
  std::vector<Window> list;
  if (XQueryTree(display, window, &root, &parent, &children, &count) != 0 &&
      !trap.failed_already()) {
    list.assign(children, children + count);
  }
  if (children != nullptr) XFree(children);
  return list;
}

}  // namespace

std::shared_ptr<SharedSegment> SharedSegment::create(Display* display, std::size_t bytes) {
  const std::size_t rounded = (bytes + 0xFFFF) & ~std::size_t{0xFFFF};
  const int id = shmget(IPC_PRIVATE, rounded, IPC_CREAT | 0600);
  if (id < 0) return nullptr;
  void* address = shmat(id, nullptr, 0);
  // Marked for removal at once: the segment then goes away as soon as both
  // sides let go, even if this process dies.
  shmctl(id, IPC_RMID, nullptr);
  if (address == reinterpret_cast<void*>(-1)) return nullptr;
  std::shared_ptr<SharedSegment> segment(new SharedSegment());
  segment->info_.shmid = id;
  segment->info_.shmaddr = static_cast<char*>(address);
  segment->info_.readOnly = False;
  segment->size_ = rounded;
  {
    ErrorTrap trap(display);
    segment->attached_ = XShmAttach(display, &segment->info_) != 0 && !trap.failed();
  }
  if (!segment->attached_) return nullptr;
  return segment;
}

SharedSegment::~SharedSegment() {
  if (info_.shmaddr != nullptr) shmdt(info_.shmaddr);
}

void SharedSegment::detach_from_server(Display* display) {
  if (!attached_) return;
  ErrorTrap trap(display);
  XShmDetach(display, &info_);
  trap.failed();
  attached_ = false;
}

std::unique_ptr<X11WindowSystem> X11WindowSystem::open(DisplayPtr display, std::string& error) {
  Display* d = display.get();
  int event_base = 0;
  int error_base = 0;
  int major = 0;
  int minor = 2;
  if (!XCompositeQueryExtension(d, &event_base, &error_base) ||
      XCompositeQueryVersion(d, &major, &minor) == 0 || (major == 0 && minor < 2)) {
    error = "The X server has no Composite extension (version 0.2 or later)";
    return nullptr;
  }
  if (!XShmQueryExtension(d)) {
    error = "The X server has no MIT-SHM extension";
    return nullptr;
  }
  std::array<const char*, 9> names = {"_NET_CLIENT_LIST",
                                      "_NET_SUPPORTING_WM_CHECK",
                                      "_NET_ACTIVE_WINDOW",
                                      "_NET_FRAME_EXTENTS",
                                      "_NET_WM_NAME",
                                      "_NET_WM_STATE",
                                      "_NET_WM_STATE_HIDDEN",
                                      "UTF8_STRING",
                                      "WM_STATE"};
  std::array<Atom, 9> atoms{};
  XInternAtoms(d, const_cast<char**>(names.data()), static_cast<int>(names.size()), False,
               atoms.data());
  const Atoms a{atoms[0], atoms[1], atoms[2], atoms[3], atoms[4],
                atoms[5], atoms[6], atoms[7], atoms[8]};
  std::unique_ptr<X11WindowSystem> system(new X11WindowSystem(std::move(display), a));
  system->staging_ = system->new_segment(kInitialSharedBytes);
  if (!system->staging_) {
    error = "The X server cannot share memory with Velodial (MIT-SHM); is the display remote?";
    return nullptr;
  }
  return system;
}

X11WindowSystem::X11WindowSystem(DisplayPtr display, const Atoms& atoms)
    : display_(std::move(display)), root_(DefaultRootWindow(display_.get())), atoms_(atoms) {}

X11WindowSystem::~X11WindowSystem() {
  for (auto& [client, tracked] : tracked_) free_capture_state(tracked);
  // Images may still hold segments as their pixels: the server lets go of
  // all of them now, the memory goes with the last image.
  for (const auto& segment : segments_) segment->detach_from_server(display_.get());
}

std::shared_ptr<SharedSegment> X11WindowSystem::new_segment(std::size_t bytes) {
  std::shared_ptr<SharedSegment> segment = SharedSegment::create(display_.get(), bytes);
  if (segment) segments_.push_back(segment);
  return segment;
}

// Segments that images handed back and that are not kept for reuse (the
// staging one) are detached: a window that grew leaves its old ones behind.
void X11WindowSystem::release_returned_segments() {
  std::erase_if(segments_, [&](const std::shared_ptr<SharedSegment>& segment) {
    if (segment == staging_ || segment->lent.load(std::memory_order_acquire)) return false;
    segment->detach_from_server(display_.get());
    return true;
  });
}

bool X11WindowSystem::manager_alive() {
  // A manager that died leaves its properties behind; only a check window
  // that still names itself proves one is running.
  Display* d = display_.get();
  const auto check = read_cardinal(d, root_, atoms_.net_supporting_wm_check, XA_WINDOW);
  if (!check || *check == None) return false;
  const auto self = read_cardinal(d, *check, atoms_.net_supporting_wm_check, XA_WINDOW);
  return self && *self == *check;
}

std::optional<Window> X11WindowSystem::top_level_of(Window window) {
  Display* d = display_.get();
  ErrorTrap trap(d);
  for (int depth = 0; depth < 64 && window != None; ++depth) {
    Window root = None;
    Window parent = None;
    Window* children = nullptr;
    unsigned int count = 0;
    const Status ok = XQueryTree(d, window, &root, &parent, &children, &count);
    if (children != nullptr) XFree(children);
    if (ok == 0 || trap.failed_already()) return std::nullopt;
    if (parent == root || parent == None) return window;
    window = parent;
  }
  return std::nullopt;
}

// The client window (the one with WM_STATE) at or below `top`, or None.
Window X11WindowSystem::client_inside(Window top, int depth) {
  if (read_property(display_.get(), top, atoms_.wm_state, atoms_.wm_state)) return top;
  if (depth == 0) return None;
  for (const Window child : children_of(display_.get(), top)) {
    const Window client = client_inside(child, depth - 1);
    if (client != None) return client;
  }
  return None;
}

std::string X11WindowSystem::title_of(Window window) {
  Display* d = display_.get();
  if (const auto name = read_property(d, window, atoms_.net_wm_name, atoms_.utf8_string);
      name && name->format() == 8) {
    return std::string(reinterpret_cast<const char*>(name->bytes()), name->count());
  }
  const auto name = read_property(d, window, XA_WM_NAME);
  if (!name || name->format() != 8) return {};
  if (name->type() == XA_STRING) return latin1_to_utf8(name->bytes(), name->count());
  if (name->type() == atoms_.utf8_string) {
    return std::string(reinterpret_cast<const char*>(name->bytes()), name->count());
  }
  // COMPOUND_TEXT and the like: let Xlib convert.
  XTextProperty text{const_cast<unsigned char*>(name->bytes()), name->type(), name->format(),
                     name->count()};
  char** list = nullptr;
  int count = 0;
  std::string title;
  if (Xutf8TextPropertyToTextList(d, &text, &list, &count) >= Success && list != nullptr) {
    for (int i = 0; i < count; ++i) title += list[i];
  }
  if (list != nullptr) XFreeStringList(list);
  return title;
}

std::optional<X11WindowSystem::Extents> X11WindowSystem::frame_extents(Window client) {
  Display* d = display_.get();
  XWindowAttributes attributes;
  {
    ErrorTrap trap(d);
    if (XGetWindowAttributes(d, client, &attributes) == 0 || trap.failed_already()) {
      return std::nullopt;
    }
  }
  // The client's own border counts as frame too; managers usually set it
  // to zero.
  const int border = attributes.border_width;
  Extents extents{border, border, border, border};
  if (!manager_alive()) return extents;
  const auto frame = read_property(d, client, atoms_.net_frame_extents, XA_CARDINAL);
  if (frame && frame->format() == 32 && frame->count() >= 4) {
    const std::vector<unsigned long> items = frame->items32();
    extents.left += static_cast<int>(items[0]);
    extents.right += static_cast<int>(items[1]);
    extents.top += static_cast<int>(items[2]);
    extents.bottom += static_cast<int>(items[3]);
  }
  return extents;
}

bool X11WindowSystem::minimized(Window client) {
  Display* d = display_.get();
  if (const auto state = read_cardinal(d, client, atoms_.wm_state, atoms_.wm_state);
      state && static_cast<int>(*state) == kIconicState) {
    return true;
  }
  if (!manager_alive()) return false;
  const auto states = read_property(d, client, atoms_.net_wm_state, XA_ATOM);
  if (!states) return false;
  const std::vector<unsigned long> items = states->items32();
  return std::find(items.begin(), items.end(), atoms_.net_wm_state_hidden) != items.end();
}

std::vector<TopLevelWindow> X11WindowSystem::top_level_windows() {
  Display* d = display_.get();
  std::vector<Window> clients;
  std::optional<Property> list;
  if (manager_alive()) list = read_property(d, root_, atoms_.net_client_list, XA_WINDOW);
  if (list) {
    for (const unsigned long window : list->items32()) clients.push_back(window);
  } else {
    // No manager that keeps a list: the root's children, and for a frame of
    // a manager without one, the client inside it.
    for (const Window child : children_of(d, root_)) {
      const Window client = client_inside(child, 2);
      clients.push_back(client != None ? client : child);
    }
  }
  if (list) {
    // A manager lists only the windows it manages: a client that unmaps
    // itself (an emulator changing its video mode, say) drops out of the list
    // while it still exists. The windows we follow stay listed, after the
    // manager's, as long as they exist.
    handle_events();
    for (const auto& [client, tracked] : tracked_) {
      if (std::find(clients.begin(), clients.end(), client) == clients.end()) {
        clients.push_back(client);
      }
    }
  }
  std::vector<TopLevelWindow> windows;
  windows.reserve(clients.size());
  for (const Window client : clients) windows.push_back({as_handle(client), title_of(client)});
  return windows;
}

bool X11WindowSystem::exists(WindowHandle window) {
  if (track(window) == nullptr) return false;
  Display* d = display_.get();
  ErrorTrap trap(d);
  XWindowAttributes attributes;
  return XGetWindowAttributes(d, as_window(window), &attributes) != 0 && !trap.failed_already();
}

bool X11WindowSystem::is_visible(WindowHandle window) {
  if (track(window) == nullptr) return false;
  Display* d = display_.get();
  XWindowAttributes attributes;
  {
    ErrorTrap trap(d);
    if (XGetWindowAttributes(d, as_window(window), &attributes) == 0 || trap.failed_already()) {
      return false;
    }
  }
  return attributes.map_state == IsViewable && !minimized(as_window(window));
}

bool X11WindowSystem::is_foreground(WindowHandle window) {
  if (window.value == 0) return false;
  Display* d = display_.get();
  if (manager_alive()) {
    const auto active = read_cardinal(d, root_, atoms_.net_active_window, XA_WINDOW);
    // The manager may not have caught up with a window that just closed.
    if (active && *active != None) return *active == as_window(window) && exists(window);
  }
  Window focus = None;
  int revert_to = 0;
  XGetInputFocus(d, &focus, &revert_to);
  if (focus == None || focus == PointerRoot) return false;
  const auto focus_top = top_level_of(focus);
  const auto window_top = top_level_of(as_window(window));
  return focus_top && window_top && *focus_top == *window_top;
}

std::optional<ScreenRect> X11WindowSystem::window_rect(WindowHandle window) {
  if (track(window) == nullptr) return std::nullopt;
  Display* d = display_.get();
  const auto size = client_size(window);
  const auto extents = frame_extents(as_window(window));
  if (!size || !extents) return std::nullopt;
  int x = 0;
  int y = 0;
  Window child = None;
  {
    ErrorTrap trap(d);
    if (!XTranslateCoordinates(d, as_window(window), root_, 0, 0, &x, &y, &child) ||
        trap.failed_already()) {
      return std::nullopt;
    }
  }
  return ScreenRect{x - extents->left, y - extents->top, x + size->width + extents->right,
                    y + size->height + extents->bottom};
}

std::optional<ClientSize> X11WindowSystem::client_size(WindowHandle window) {
  if (track(window) == nullptr) return std::nullopt;
  Display* d = display_.get();
  ErrorTrap trap(d);
  XWindowAttributes attributes;
  if (XGetWindowAttributes(d, as_window(window), &attributes) == 0 || trap.failed_already()) {
    return std::nullopt;
  }
  return ClientSize{attributes.width, attributes.height};
}

std::optional<int> X11WindowSystem::exact_title_height(WindowHandle window) {
  if (track(window) == nullptr) return std::nullopt;
  const auto extents = frame_extents(as_window(window));
  if (!extents) return std::nullopt;
  return extents->top;
}

X11WindowSystem::Tracked* X11WindowSystem::track(WindowHandle handle) {
  const Window window = as_window(handle);
  if (window == None) return nullptr;
  if (const auto found = tracked_.find(window); found != tracked_.end()) return &found->second;
  Display* d = display_.get();
  const auto top = top_level_of(window);
  if (!top || window == root_) return nullptr;
  ErrorTrap trap(d);
  // Structure events say when the pixmap must be named again.
  XSelectInput(d, window, StructureNotifyMask);
  if (*top != window) XSelectInput(d, *top, StructureNotifyMask);
  XCompositeRedirectWindow(d, *top, CompositeRedirectAutomatic);
  if (trap.failed()) return nullptr;
  Tracked tracked;
  tracked.client = window;
  tracked.top = *top;
  return &tracked_.emplace(window, tracked).first->second;
}

void X11WindowSystem::free_capture_state(Tracked& tracked) {
  if (tracked.layout != nullptr) {
    XDestroyImage(tracked.layout);
    tracked.layout = nullptr;
  }
  if (tracked.pixmap != None) {
    ErrorTrap trap(display_.get());
    XFreePixmap(display_.get(), tracked.pixmap);
    tracked.pixmap = None;
  }
}

void X11WindowSystem::forget(Window client) {
  const auto found = tracked_.find(client);
  if (found == tracked_.end()) return;
  free_capture_state(found->second);
  tracked_.erase(found);
}

void X11WindowSystem::handle_events() {
  Display* d = display_.get();
  while (XEventsQueued(d, QueuedAfterReading) > 0) {
    XEvent event;
    XNextEvent(d, &event);
    if (event.type == DestroyNotify && tracked_.count(event.xdestroywindow.window) != 0) {
      forget(event.xdestroywindow.window);
      continue;
    }
    // For structure events, xany.window is the window the event was
    // selected on: a tracked client or its top-level.
    for (auto& [client, tracked] : tracked_) {
      if (tracked.client == event.xany.window || tracked.top == event.xany.window) {
        tracked.stale = true;
      }
    }
  }
}

bool X11WindowSystem::refresh(Tracked& tracked) {
  Display* d = display_.get();
  ErrorTrap trap(d);
  XWindowAttributes client;
  if (XGetWindowAttributes(d, tracked.client, &client) == 0 || trap.failed_already()) {
    forget(tracked.client);
    return false;
  }
  const auto top = top_level_of(tracked.client);
  if (!top) {
    forget(tracked.client);
    return false;
  }
  free_capture_state(tracked);
  if (*top != tracked.top) {
    // Reparented: a manager started, ended, or framed the window anew.
    tracked.top = *top;
    XSelectInput(d, tracked.top, StructureNotifyMask);
    XCompositeRedirectWindow(d, tracked.top, CompositeRedirectAutomatic);
  }
  tracked.stale = false;
  tracked.width = client.width;
  tracked.height = client.height;
  tracked.viewable = client.map_state == IsViewable;
  if (!tracked.viewable || tracked.width <= 0 || tracked.height <= 0) return true;

  XWindowAttributes top_attributes;
  if (XGetWindowAttributes(d, tracked.top, &top_attributes) == 0 || trap.failed_already()) {
    tracked.stale = true;
    return false;
  }
  int x = 0;
  int y = 0;
  if (tracked.top != tracked.client) {
    Window child = None;
    if (!XTranslateCoordinates(d, tracked.client, tracked.top, 0, 0, &x, &y, &child) ||
        trap.failed_already()) {
      tracked.stale = true;
      return false;
    }
  }
  // The named pixmap holds the top-level's border too.
  const int border = top_attributes.border_width;
  tracked.offset_x = x + border;
  tracked.offset_y = y + border;
  const bool inside = tracked.offset_x >= 0 && tracked.offset_y >= 0 &&
                      tracked.offset_x + tracked.width <= top_attributes.width + 2 * border &&
                      tracked.offset_y + tracked.height <= top_attributes.height + 2 * border;
  if (!inside) {
    // Caught in the middle of a resize; the next event brings it back.
    tracked.stale = true;
    return false;
  }
  const Pixmap pixmap = XCompositeNameWindowPixmap(d, tracked.top);
  if (trap.failed()) {
    tracked.stale = true;
    return false;
  }
  tracked.pixmap = pixmap;
  tracked.layout =
      XShmCreateImage(d, top_attributes.visual, static_cast<unsigned>(top_attributes.depth),
                      ZPixmap, nullptr, staging_->info(), static_cast<unsigned>(tracked.width),
                      static_cast<unsigned>(tracked.height));
  if (tracked.layout == nullptr) {
    tracked.stale = true;
    return false;
  }
  const XImage& layout = *tracked.layout;
  tracked.bgrx = layout.bits_per_pixel == 32 && layout.byte_order == LSBFirst &&
                 layout.red_mask == 0xFF0000 && layout.green_mask == 0xFF00 &&
                 layout.blue_mask == 0xFF;
  return true;
}

bool X11WindowSystem::capture_client(WindowHandle window, Image& into) {
  if (track(window) == nullptr) return false;
  handle_events();
  release_returned_segments();
  const auto found = tracked_.find(as_window(window));
  if (found == tracked_.end()) return false;  // destroyed meanwhile
  if (found->second.stale && !refresh(found->second)) return false;
  const Tracked& tracked = found->second;
  if (!tracked.viewable || tracked.pixmap == None || tracked.layout == nullptr) return false;
  const bool captured = read_pixmap(tracked, into);
  if (!captured) found->second.stale = true;
  return captured;
}

// One shared-memory request for the whole client area, into `segment`.
bool X11WindowSystem::get_image(const Tracked& tracked, SharedSegment& segment) {
  xcb_connection_t* connection = XGetXCBConnection(display_.get());
  const xcb_shm_get_image_cookie_t cookie = xcb_shm_get_image(
      connection, static_cast<xcb_drawable_t>(tracked.pixmap),
      static_cast<std::int16_t>(tracked.offset_x), static_cast<std::int16_t>(tracked.offset_y),
      static_cast<std::uint16_t>(tracked.width), static_cast<std::uint16_t>(tracked.height), ~0U,
      XCB_IMAGE_FORMAT_Z_PIXMAP, static_cast<xcb_shm_seg_t>(segment.info()->shmseg), 0);
  xcb_generic_error_t* error = nullptr;
  xcb_shm_get_image_reply_t* reply = xcb_shm_get_image_reply(connection, cookie, &error);
  const bool complete = reply != nullptr && error == nullptr;
  std::free(reply);
  std::free(error);
  return complete;
}

// The usual 32-bit layout goes straight from the server into a segment that
// the image keeps as its pixels, the image's own one from the last capture
// where it is big enough. Other layouts pass through the staging segment and
// are converted.
bool X11WindowSystem::read_pixmap(const Tracked& tracked, Image& into) {
  const int stride = tracked.layout->bytes_per_line;
  const std::size_t bytes =
      static_cast<std::size_t>(stride) * static_cast<std::size_t>(tracked.height);
  if (!tracked.bgrx) {
    if (staging_->size() < bytes) {
      std::shared_ptr<SharedSegment> bigger = new_segment(bytes);
      if (!bigger) return false;
      staging_ = std::move(bigger);
      release_returned_segments();
    }
    if (!get_image(tracked, *staging_)) return false;
    tracked.layout->data = reinterpret_cast<char*>(staging_->bytes());
    convert_to_rgb(*tracked.layout, into);
    tracked.layout->data = nullptr;
    return true;
  }
  auto* lent = dynamic_cast<LentSegment*>(into.store());
  if (lent == nullptr || lent->owner() != this || lent->capacity() < bytes) {
    std::shared_ptr<SharedSegment> segment = new_segment(bytes);
    if (!segment) return false;
    into.adopt(std::make_unique<LentSegment>(std::move(segment), this), tracked.width,
               tracked.height, PixelFormat::bgrx, stride);
    lent = static_cast<LentSegment*>(into.store());
  } else {
    into.reshape(tracked.width, tracked.height, PixelFormat::bgrx, stride);
  }
  return get_image(tracked, lent->segment());
}

}  // namespace velodial::x11
