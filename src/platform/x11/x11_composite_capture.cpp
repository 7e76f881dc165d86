#include "platform/x11/x11_composite_capture.h"

#include <X11/Xlib-xcb.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xcomposite.h>
#include <X11/extensions/Xdamage.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <xcb/shm.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <utility>

#include "core/image_processing.h"

namespace velodial::x11 {
namespace {

// Big enough for a 640 x 480 window; larger ones grow it once.
constexpr std::size_t kInitialSharedBytes = std::size_t{640} * 480 * 4;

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

// Whether the request numbered `serial` came before the one numbered
// `request`; both wrap around at 32 bits.
bool before(unsigned long serial, unsigned int request) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(serial) - request) < 0;
}

}  // namespace

void CompositeCapture::Drawn::add(const PixelRect& rect) {
  if (rect.empty()) return;
  for (std::size_t i = 0; i < count_; ++i) {
    if (inside(rect, rects_[i])) return;
  }
  if (count_ < rects_.size()) {
    rects_[count_++] = rect;
    return;
  }
  // Full: joined with the one it grows least.
  std::size_t best = 0;
  long long growth = -1;
  for (std::size_t i = 0; i < count_; ++i) {
    const long long grown = united(rects_[i], rect).area() - rects_[i].area();
    if (growth < 0 || grown < growth) {
      best = i;
      growth = grown;
    }
  }
  rects_[best] = united(rects_[best], rect);
}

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

void NamedPixmap::reset() {
  if (pixmap_ == None) return;
  // The window may be gone, and the pixmap with it.
  ErrorTrap trap(display_);
  XFreePixmap(display_, pixmap_);
  pixmap_ = None;
}

std::unique_ptr<CompositeCapture> CompositeCapture::open(Desktop& desktop) {
  std::unique_ptr<CompositeCapture> capture(new CompositeCapture(desktop));
  capture->staging_ = capture->new_segment(kInitialSharedBytes);
  if (!capture->staging_) return nullptr;
  int event_base = 0;
  int error_base = 0;
  int major = 1;
  int minor = 1;
  if (XDamageQueryExtension(capture->display_, &event_base, &error_base) &&
      XDamageQueryVersion(capture->display_, &major, &minor)) {
    capture->damage_event_ = event_base + XDamageNotify;
  }
  return capture;
}

CompositeCapture::CompositeCapture(Desktop& desktop)
    : desktop_(desktop), display_(desktop.display()) {
  parts_.reserve(64);
  refreshed_.reserve(64);
  desktop_.set_event_observer([this](const XEvent& event) { note(event); });
}

CompositeCapture::~CompositeCapture() {
  desktop_.set_event_observer({});
  while (!followed_.empty()) forget(followed_.begin()->first);
  // Images may still hold segments as their pixels: the server lets go of
  // all of them now, the memory goes with the last image.
  for (const auto& segment : segments_) segment->detach_from_server(display_);
}

std::shared_ptr<SharedSegment> CompositeCapture::new_segment(std::size_t bytes) {
  std::shared_ptr<SharedSegment> segment = SharedSegment::create(display_, bytes);
  if (segment) segments_.push_back(segment);
  return segment;
}

// Segments that images handed back and that are not kept for reuse (the
// staging one) are detached: a window that grew leaves its old ones behind.
void CompositeCapture::release_returned_segments() {
  std::erase_if(segments_, [&](const std::shared_ptr<SharedSegment>& segment) {
    if (segment == staging_ || segment->lent.load(std::memory_order_acquire)) return false;
    segment->detach_from_server(display_);
    return true;
  });
}

bool CompositeCapture::follow(Window client) {
  if (client == None || client == desktop_.root()) return false;
  if (following(client)) return true;
  const auto top = desktop_.top_level_of(client);
  if (!top) return false;
  // Structure events say when the pixmap must be named again.
  if (!desktop_.keep_geometry(client)) return false;
  if (*top != client && !desktop_.keep_geometry(*top)) return false;
  ErrorTrap trap(display_);
  XCompositeRedirectWindow(display_, *top, CompositeRedirectAutomatic);
  if (trap.failed()) return false;
  Followed followed;
  followed.client = client;
  followed.top = *top;
  if (damage_event_) {
    // Every drawing into the client (its children included) as it happens:
    // no region kept on the server, nothing to subtract.
    followed.damage = XDamageCreate(display_, client, XDamageReportRawRectangles);
    if (trap.failed()) followed.damage = None;
  }
  followed_.emplace(client, std::move(followed));
  return true;
}

void CompositeCapture::forget(Window client) {
  const auto found = followed_.find(client);
  if (found == followed_.end()) return;
  if (found->second.damage != None) {
    // A window destroyed took its damage object with it.
    ErrorTrap trap(display_);
    XDamageDestroy(display_, found->second.damage);
    trap.failed();
  }
  followed_.erase(found);
}

void CompositeCapture::handle_events() { desktop_.pump_events(); }

void CompositeCapture::note(const XEvent& event) {
  if (damage_event_ && event.type == *damage_event_) {
    note_drawn(reinterpret_cast<const XDamageNotifyEvent&>(event));
    return;
  }
  if (event.type == DestroyNotify && following(event.xdestroywindow.window)) {
    forget(event.xdestroywindow.window);
    return;
  }
  if (event.type == PropertyNotify) return;  // the desktop's business
  // For structure events, xany.window is the window the event was selected
  // on: a followed client or its top-level.
  for (auto& [client, followed] : followed_) {
    if (followed.client == event.xany.window || followed.top == event.xany.window) {
      followed.stale = true;
    }
  }
}

void CompositeCapture::note_drawn(const XDamageNotifyEvent& event) {
  for (auto& [client, followed] : followed_) {
    if (followed.damage != event.damage) continue;
    const PixelRect rect{event.area.x, event.area.y, event.area.x + event.area.width,
                         event.area.y + event.area.height};
    followed.drawn.add(rect);
    if (!before(event.serial, followed.tick_begin)) followed.drawn_since_tick = true;
    // The event's serial is our last request the server had carried out
    // when the drawing was done.
    if (followed.fetching && before(event.serial, followed.fetch_end)) {
      followed.drawn_during.add(rect);
    }
    return;
  }
}

bool CompositeCapture::refresh(Followed& followed) {
  const auto client = desktop_.attributes(followed.client);
  const auto top = client ? desktop_.top_level_of(followed.client) : std::nullopt;
  if (!client || !top) {
    forget(followed.client);
    return false;
  }
  followed.pixmap.reset();
  followed.layout.reset();
  ErrorTrap trap(display_);
  if (*top != followed.top) {
    // Reparented: a manager started, ended, or framed the window anew.
    followed.top = *top;
    desktop_.keep_geometry(followed.top);
    XCompositeRedirectWindow(display_, followed.top, CompositeRedirectAutomatic);
  }
  followed.stale = false;
  followed.width = client->width;
  followed.height = client->height;
  followed.viewable = client->map_state == IsViewable;
  if (!followed.viewable || followed.width <= 0 || followed.height <= 0) return true;

  const auto top_attributes = desktop_.attributes(followed.top);
  if (!top_attributes) {
    followed.stale = true;
    return false;
  }
  std::pair<int, int> corner{0, 0};
  if (followed.top != followed.client) {
    const auto translated = desktop_.translate(followed.client, followed.top);
    if (!translated) {
      followed.stale = true;
      return false;
    }
    corner = *translated;
  }
  // The named pixmap holds the top-level's border too.
  const int border = top_attributes->border_width;
  followed.offset_x = corner.first + border;
  followed.offset_y = corner.second + border;
  const bool inside = followed.offset_x >= 0 && followed.offset_y >= 0 &&
                      followed.offset_x + followed.width <= top_attributes->width + 2 * border &&
                      followed.offset_y + followed.height <= top_attributes->height + 2 * border;
  if (!inside) {
    // Caught in the middle of a resize; the next event brings it back.
    followed.stale = true;
    return false;
  }
  NamedPixmap pixmap(display_, XCompositeNameWindowPixmap(display_, followed.top));
  if (trap.failed()) {
    followed.stale = true;
    return false;
  }
  followed.pixmap = std::move(pixmap);
  followed.layout.reset(XShmCreateImage(
      display_, top_attributes->visual, static_cast<unsigned>(top_attributes->depth), ZPixmap,
      nullptr, staging_->info(), static_cast<unsigned>(followed.width),
      static_cast<unsigned>(followed.height)));
  if (!followed.layout) {
    followed.stale = true;
    return false;
  }
  const XImage& layout = *followed.layout;
  followed.bgrx = layout.bits_per_pixel == 32 && layout.byte_order == LSBFirst &&
                  layout.red_mask == 0xFF0000 && layout.green_mask == 0xFF00 &&
                  layout.blue_mask == 0xFF;
  return true;
}

bool CompositeCapture::capture(Window client, Image& into) {
  if (!follow(client)) return false;
  handle_events();
  release_returned_segments();
  const auto found = followed_.find(client);
  if (found == followed_.end()) return false;  // destroyed meanwhile
  if (found->second.stale && !refresh(found->second)) return false;
  Followed& followed = found->second;
  if (!followed.viewable || !followed.pixmap || !followed.layout) return false;
  // All drawing told of so far is in what is read now; what comes later
  // may be after it and counts for the next capture.
  found->second.drawn.clear();
  const bool captured = read_pixmap(followed, into);
  if (!captured) found->second.stale = true;
  return captured;
}

void CompositeCapture::sent(Followed& followed, unsigned int sequence) {
  if (!followed.tick_pending) return;
  followed.tick_pending = false;
  followed.tick_begin = sequence;
  followed.drawn_since_tick = false;
}

bool CompositeCapture::undrawn_since_last_tick(Window client) {
  handle_events();
  const auto found = followed_.find(client);
  if (found == followed_.end()) return false;
  Followed& followed = found->second;
  const bool undrawn =
      followed.damage != None && !followed.stale && followed.viewable && !followed.drawn_since_tick;
  followed.tick_pending = true;
  return undrawn;
}

// One shared-memory request for the whole client area, into `segment`.
bool CompositeCapture::get_image(Followed& followed, SharedSegment& segment) {
  xcb_connection_t* connection = XGetXCBConnection(display_);
  const xcb_shm_get_image_cookie_t cookie = xcb_shm_get_image(
      connection, static_cast<xcb_drawable_t>(followed.pixmap.get()),
      static_cast<std::int16_t>(followed.offset_x), static_cast<std::int16_t>(followed.offset_y),
      static_cast<std::uint16_t>(followed.width), static_cast<std::uint16_t>(followed.height), ~0U,
      XCB_IMAGE_FORMAT_Z_PIXMAP, static_cast<xcb_shm_seg_t>(segment.info()->shmseg), 0);
  sent(followed, cookie.sequence);
  xcb_generic_error_t* error = nullptr;
  const CPtr<xcb_shm_get_image_reply_t> reply(xcb_shm_get_image_reply(connection, cookie, &error));
  const CPtr<xcb_generic_error_t> owned_error(error);
  if (reply && !owned_error) return true;
  followed.drawn_since_tick = true;
  return false;
}

// The usual 32-bit layout goes straight from the server into a segment that
// the image keeps as its pixels, the image's own one from the last capture
// where it is big enough. Other layouts pass through the staging segment and
// are converted.
bool CompositeCapture::read_pixmap(Followed& followed, Image& into) {
  const int stride = followed.layout->bytes_per_line;
  const std::size_t bytes =
      static_cast<std::size_t>(stride) * static_cast<std::size_t>(followed.height);
  if (!followed.bgrx) {
    if (staging_->size() < bytes) {
      std::shared_ptr<SharedSegment> bigger = new_segment(bytes);
      if (!bigger) return false;
      staging_ = std::move(bigger);
      release_returned_segments();
    }
    if (!get_image(followed, *staging_)) return false;
    followed.layout->data = reinterpret_cast<char*>(staging_->bytes());
    convert_to_rgb(*followed.layout, into);
    // XDestroyImage would free the data as its own.
    followed.layout->data = nullptr;
    return true;
  }
  auto* lent = dynamic_cast<LentSegment*>(into.store());
  if (lent == nullptr || lent->owner() != this || lent->capacity() < bytes) {
    std::shared_ptr<SharedSegment> segment = new_segment(bytes);
    if (!segment) return false;
    into.adopt(std::make_unique<LentSegment>(std::move(segment), this), followed.width,
               followed.height, PixelFormat::bgrx, stride);
    lent = static_cast<LentSegment*>(into.store());
  } else {
    into.reshape(followed.width, followed.height, PixelFormat::bgrx, stride);
  }
  return get_image(followed, lent->segment());
}

bool CompositeCapture::capture_parts(Window client, std::span<const PixelRect> rects, Image& into) {
  if (!following(client)) return false;
  handle_events();
  const auto found = followed_.find(client);
  if (found == followed_.end()) return false;
  parts_.clear();
  return add_parts(found->second, rects, into) && fetch_parts(found->second, into);
}

bool CompositeCapture::capture_drawn_parts(Window client, std::span<const PixelRect> rects,
                                           std::span<const PixelRect> where_drawn, bool& lit,
                                           Image& into) {
  lit = false;
  if (!following(client)) return false;
  handle_events();
  const auto found = followed_.find(client);
  if (found == followed_.end()) return false;
  Followed& followed = found->second;
  std::vector<PixelRect>& refreshed = refreshed_;
  refreshed.clear();
  if (followed.damage == None) {
    refreshed.assign(where_drawn.begin(), where_drawn.end());
  } else {
    for (const PixelRect& asked : where_drawn) {
      for (const PixelRect& drawn : followed.drawn.rects()) {
        const PixelRect part = intersection(asked, drawn);
        if (!part.empty()) refreshed.push_back(part);
      }
    }
    if (!where_drawn.empty()) followed.drawn.clear();
  }
  parts_.clear();
  if (!add_parts(followed, rects, into) || !add_parts(followed, refreshed, into, true)) {
    return false;
  }
  followed.drawn_during.clear();
  followed.fetching = true;
  const bool fetched = fetch_parts(followed, into, &lit);
  // The events that came with the replies: drawing done before the last
  // request may have been read in part or not at all.
  handle_events();
  const auto still = followed_.find(client);
  if (still == followed_.end()) return false;
  still->second.fetching = false;
  if (!fetched || still->second.stale) return false;
  for (const PixelRect& drawn : still->second.drawn_during.rects()) {
    for (const PixelRect& asked : where_drawn) {
      const PixelRect part = intersection(asked, drawn);
      if (part.empty()) continue;
      const bool read = std::any_of(refreshed.begin(), refreshed.end(),
                                    [&](const PixelRect& r) { return inside(part, r); });
      if (!read) return false;
    }
  }
  return true;
}

// Rows of the whole width land where they belong; narrower parts go to the
// staging segment one after the other and are copied to their place.
bool CompositeCapture::add_parts(const Followed& followed, std::span<const PixelRect> rects,
                                 const Image& into, bool look_only) {
  if (followed.stale || !followed.viewable || !followed.pixmap || !followed.layout ||
      !followed.bgrx) {
    return false;
  }
  const int stride = followed.layout->bytes_per_line;
  const auto* lent = dynamic_cast<const LentSegment*>(into.store());
  if (lent == nullptr || lent->owner() != this || into.format() != PixelFormat::bgrx ||
      into.width() != followed.width || into.height() != followed.height ||
      into.stride() != stride) {
    return false;
  }
  std::size_t staged = staged_bytes();
  for (const PixelRect& asked : rects) {
    const PixelRect rect{std::max(asked.left, 0), std::max(asked.top, 0),
                         std::min(asked.right, followed.width),
                         std::min(asked.bottom, followed.height)};
    if (rect.empty()) continue;
    Part part;
    part.rect = rect;
    part.look_only = look_only;
    part.in_place = rect.left == 0 && rect.right == followed.width && stride == followed.width * 4;
    if (part.in_place) {
      part.offset = static_cast<std::size_t>(rect.top) * static_cast<std::size_t>(stride);
    } else {
      part.offset = staged;
      staged += static_cast<std::size_t>(rect.area()) * 4;
    }
    parts_.push_back(part);
  }
  return true;
}

// How much of the staging segment the parts listed take.
std::size_t CompositeCapture::staged_bytes() const {
  std::size_t staged = 0;
  for (const Part& part : parts_) {
    if (!part.in_place) staged = part.offset + static_cast<std::size_t>(part.rect.area()) * 4;
  }
  return staged;
}

// The parts listed, every request first and then every reply: one round
// trip for all of them.
bool CompositeCapture::fetch_parts(Followed& followed, Image& into, bool* lit) {
  const std::size_t staged = staged_bytes();
  if (staging_->size() < staged) {
    std::shared_ptr<SharedSegment> bigger = new_segment(staged);
    if (!bigger) return false;
    staging_ = std::move(bigger);
    release_returned_segments();
  }
  auto* lent = static_cast<LentSegment*>(into.store());
  xcb_connection_t* connection = XGetXCBConnection(display_);
  for (Part& part : parts_) {
    SharedSegment& segment = part.in_place ? lent->segment() : *staging_;
    part.sequence =
        xcb_shm_get_image(connection, static_cast<xcb_drawable_t>(followed.pixmap.get()),
                          static_cast<std::int16_t>(followed.offset_x + part.rect.left),
                          static_cast<std::int16_t>(followed.offset_y + part.rect.top),
                          static_cast<std::uint16_t>(part.rect.width()),
                          static_cast<std::uint16_t>(part.rect.height()), ~0U,
                          XCB_IMAGE_FORMAT_Z_PIXMAP,
                          static_cast<xcb_shm_seg_t>(segment.info()->shmseg),
                          static_cast<std::uint32_t>(part.offset))
            .sequence;
    sent(followed, part.sequence);
    followed.fetch_end = part.sequence;
  }
  bool all = true;
  for (const Part& part : parts_) {
    xcb_generic_error_t* error = nullptr;
    const CPtr<xcb_shm_get_image_reply_t> reply(
        xcb_shm_get_image_reply(connection, xcb_shm_get_image_cookie_t{part.sequence}, &error));
    const CPtr<xcb_generic_error_t> owned_error(error);
    all = all && reply && !owned_error;
  }
  if (!all) {
    followed.stale = true;
    followed.drawn_since_tick = true;
    return false;
  }
  for (const Part& part : parts_) {
    if (part.look_only) {
      // A border's part is looked at where it landed: the frame cycle needs
      // to know only whether it is still black.
      if (lit == nullptr) continue;
      *lit =
          *lit || (part.in_place ? first_lit(into, part.rect).has_value()
                                 : any_lit_bgrx(staging_->bytes() + part.offset, part.rect.width(),
                                                part.rect.height(),
                                                static_cast<std::size_t>(part.rect.width()) * 4));
      continue;
    }
    if (part.in_place) continue;
    const std::size_t row_bytes = static_cast<std::size_t>(part.rect.width()) * 4;
    const std::uint8_t* from = staging_->bytes() + part.offset;
    for (int y = part.rect.top; y < part.rect.bottom; ++y, from += row_bytes) {
      std::memcpy(into.row(y) + static_cast<std::size_t>(part.rect.left) * 4, from, row_bytes);
    }
  }
  return true;
}

}  // namespace velodial::x11
