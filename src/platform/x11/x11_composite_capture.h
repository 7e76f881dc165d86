#pragma once

// Capture of a window's own pixels through the Composite extension: the
// window's top-level is redirected off-screen, its named pixmap read with
// one shared-memory request per capture.

#include <X11/Xlib.h>
#include <X11/extensions/XShm.h>
#include <X11/extensions/Xdamage.h>

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "core/geometry.h"
#include "core/image.h"
#include "platform/x11/x11_desktop.h"
#include "platform/x11/x11_support.h"

namespace velodial::x11 {

// A shared-memory segment attached to the X server. Captures are written by
// the server straight into one, which the capture's image then keeps as its
// pixels (see LentSegment), so no pixel is copied or converted on the way.
// Only the window system's thread talks to the server about a segment; the
// memory itself is let go (shmdt) by whoever drops the last reference.
class SharedSegment {
 public:
  // A segment of at least `bytes`, attached to the server; nothing when the
  // server cannot attach it (a remote display, for one).
  static std::shared_ptr<SharedSegment> create(Display* display, std::size_t bytes);
  ~SharedSegment();
  SharedSegment(const SharedSegment&) = delete;
  SharedSegment& operator=(const SharedSegment&) = delete;

  XShmSegmentInfo* info() { return &info_; }
  std::uint8_t* bytes() { return reinterpret_cast<std::uint8_t*>(info_.shmaddr); }
  std::size_t size() const { return size_; }
  // Server side; on the window system's thread only.
  void detach_from_server(Display* display);

  // Whether an image holds the segment as its pixels. Cleared with release
  // ordering when the image lets go, on whatever thread, and read with
  // acquire ordering before the segment is reused or detached: everything
  // the image's last holder read happens before that.
  std::atomic<bool> lent{false};

 private:
  SharedSegment() = default;
  XShmSegmentInfo info_{};
  std::size_t size_ = 0;
  bool attached_ = false;
};

// A window's contents named as a pixmap with XCompositeNameWindowPixmap; the
// server keeps it, with the size and contents of that moment, until freed.
class NamedPixmap {
 public:
  NamedPixmap() = default;
  NamedPixmap(Display* display, Pixmap pixmap) : display_(display), pixmap_(pixmap) {}
  ~NamedPixmap() { reset(); }
  NamedPixmap(NamedPixmap&& other) noexcept
      : display_(other.display_), pixmap_(std::exchange(other.pixmap_, None)) {}
  NamedPixmap& operator=(NamedPixmap&& other) noexcept {
    if (this != &other) {
      reset();
      display_ = other.display_;
      pixmap_ = std::exchange(other.pixmap_, None);
    }
    return *this;
  }
  NamedPixmap(const NamedPixmap&) = delete;
  NamedPixmap& operator=(const NamedPixmap&) = delete;

  Pixmap get() const { return pixmap_; }
  explicit operator bool() const { return pixmap_ != None; }
  void reset();

 private:
  Display* display_ = nullptr;
  Pixmap pixmap_ = None;
};

// Reads the pixels of the windows it follows, even where other windows (our
// overlay above all) cover them. Following a window redirects its top-level
// (the manager's frame, or the client itself without a manager) off-screen
// with the Composite extension; pixels that were covered before that moment
// stay black until the window repaints them, so the game window is followed
// as soon as it is found.
class CompositeCapture {
 public:
  // Attaches a first segment; nothing when the server cannot share memory
  // with us. `desktop` must outlive the capture.
  static std::unique_ptr<CompositeCapture> open(Desktop& desktop);
  ~CompositeCapture();
  CompositeCapture(const CompositeCapture&) = delete;
  CompositeCapture& operator=(const CompositeCapture&) = delete;

  // Starts following `client`: watches its structure and redirects its
  // top-level. Nothing happens for a window already followed; false when the
  // window is gone.
  bool follow(Window client);
  bool following(Window client) const { return followed_.count(client) != 0; }
  // Calls `visit` with each window followed, lowest handle first.
  template <typename Visit>
  void each_followed(Visit visit) const {
    for (const auto& [client, followed] : followed_) visit(client);
  }

  // Takes note of the structure events that arrived: a window destroyed is
  // no longer followed; one moved, resized, mapped, unmapped or reparented
  // has its pixmap named again at the next capture.
  void handle_events();

  // Copies `client`'s area into `into`, following the window first if need
  // be; false when there is nothing to capture (gone, unmapped, empty).
  bool capture(Window client, Image& into);
  // Refreshes only `rects` of `into`, a capture of `client` made by capture
  // at the window's present size, each rectangle read from the window's
  // pixmap to its place; false when `into` must be captured whole instead
  // (the window changed, is gone, or is read through a conversion).
  bool capture_parts(Window client, std::span<const PixelRect> rects, Image& into);
  // As capture_parts for `rects`, and of `where_drawn` only what the window
  // was drawn in since its last capture (whole, or here with a
  // `where_drawn`), as the DAMAGE extension reports it: those parts are only
  // looked at, where the server put them (`lit` when any pixel of them is
  // not black), and not copied into `into`. Without the extension, all of
  // `where_drawn`.
  bool capture_drawn_parts(Window client, std::span<const PixelRect> rects,
                           std::span<const PixelRect> where_drawn, bool& lit, Image& into);
  // Whether `client` was not drawn in since the first request of the last
  // tick's fetches, as far as the events read so far tell, and stayed as it
  // was (followed, mapped, the same size and place); the next fetch begins
  // the next tick. False without the DAMAGE extension.
  bool undrawn_since_last_tick(Window client);

 private:
  // Where a window was drawn since its last capture: a few rectangles in
  // client coordinates, joined when more come than there is room for (the
  // union covers them all, so nothing drawn is missed).
  class Drawn {
   public:
    void add(const PixelRect& rect);
    void clear() { count_ = 0; }
    std::span<const PixelRect> rects() const { return {rects_.data(), count_}; }

   private:
    std::array<PixelRect, 16> rects_{};
    std::size_t count_ = 0;
  };

  // What capture keeps about a window between ticks. `stale` makes the next
  // capture look again and name a fresh pixmap: the old one keeps the old
  // size and, after a re-map, the old contents.
  struct Followed {
    Window client = None;
    Window top = None;
    bool stale = true;
    bool viewable = false;
    NamedPixmap pixmap;
    // The layout of the server's pixels for this window (stride, pixel size,
    // masks); its data pointer is set only while a conversion reads it.
    ImagePtr layout;
    // Blue, green, red, unused in 32 bits: taken over as it is. Any other
    // layout is converted to RGB.
    bool bgrx = false;
    int offset_x = 0;  // the client area's corner inside the pixmap
    int offset_y = 0;
    int width = 0;  // the client area
    int height = 0;
    // The client's damage object; None without the extension.
    Damage damage = None;
    Drawn drawn;
    // While the replies of a fetch are awaited: the sequence number of its
    // last request, and what was drawn before that request was carried
    // out, as far as the events that came with the replies tell.
    bool fetching = false;
    unsigned int fetch_end = 0;
    Drawn drawn_during;
    // The tick: its first fetch request's sequence number, and whether the
    // window was drawn in since that request was carried out (or the fetch
    // failed). `tick_pending` while the tick has sent no request yet.
    unsigned int tick_begin = 0;
    bool drawn_since_tick = true;
    bool tick_pending = true;
  };

  explicit CompositeCapture(Desktop& desktop);

  void note(const XEvent& event);
  void note_drawn(const XDamageNotifyEvent& event);
  // Lists `rects` to be read; `look_only` ones are looked at by fetch_parts
  // where they land, and not copied into `into`.
  bool add_parts(const Followed& followed, std::span<const PixelRect> rects, const Image& into,
                 bool look_only = false);
  // Reads the parts listed; `lit` (when given) tells whether a look-only one
  // holds a pixel that is not black.
  bool fetch_parts(Followed& followed, Image& into, bool* lit = nullptr);
  // A fetch request numbered `sequence` was sent: the first of a tick
  // begins it.
  static void sent(Followed& followed, unsigned int sequence);
  std::size_t staged_bytes() const;
  void forget(Window client);
  bool refresh(Followed& followed);
  bool read_pixmap(Followed& followed, Image& into);
  bool get_image(Followed& followed, SharedSegment& segment);
  std::shared_ptr<SharedSegment> new_segment(std::size_t bytes);
  void release_returned_segments();

  Desktop& desktop_;
  Display* display_;
  // Where layouts other than BGRX are read before their conversion.
  std::shared_ptr<SharedSegment> staging_;
  // Every segment attached to the server, lent to an image or not.
  std::vector<std::shared_ptr<SharedSegment>> segments_;
  std::map<Window, Followed> followed_;
  // The DAMAGE extension's first event number; nothing without it.
  std::optional<int> damage_event_;
  // A part read by capture_parts: where in the segment the server puts it.
  // Kept between ticks, so that reading parts allocates nothing.
  struct Part {
    PixelRect rect;
    bool in_place = false;  // straight into the capture's own segment
    bool look_only = false;
    std::size_t offset = 0;
    unsigned int sequence = 0;
  };
  std::vector<Part> parts_;
  // The parts of a border that capture_drawn_parts reads; kept like parts_.
  std::vector<PixelRect> refreshed_;
};

}  // namespace velodial::x11
