// Google Test first: Xlib's macros (None, Bool) would break its headers.
#include <gtest/gtest.h>
// clang-format off
#include "x_test_window.h"
#include <X11/Xatom.h>
#include <X11/Xutil.h>
// clang-format on

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <thread>

#include "poll.h"

namespace velodial::test {

namespace {

// Generous: other builds and tests may keep every core busy, and a passing
// test never waits for it.
constexpr auto kTimeout = std::chrono::seconds(20);

}  // namespace

// The window exists on the server once this returns but stays unmapped until show(). `desktop` is
// kept by reference and its connection is used again by the destructor, so it must outlive this
// object.
TestWindow::TestWindow(XDesktop& desktop, const WindowOptions& options) : desktop_(desktop) {
  Display* d = desktop.display();
  XSetWindowAttributes attributes{};
  // The server reads only the attributes named in this mask. The border pixel is among them
  // because a window whose depth differs from its parent's cannot inherit the parent's border, and
  // creation would end in BadMatch; the translucent case needs its own colormap for the same
  // reason.
  unsigned long mask = CWBackPixel | CWBorderPixel | CWOverrideRedirect | CWEventMask;
  attributes.override_redirect = options.override_redirect ? True : False;
  attributes.event_mask = options.events;
  attributes.border_pixel = 0;
  Visual* visual = DefaultVisual(d, DefaultScreen(d));
  int depth = DefaultDepth(d, DefaultScreen(d));
  if (options.translucent) {
    XVisualInfo info;
    if (XMatchVisualInfo(d, DefaultScreen(d), 32, TrueColor, &info) == 0) {
      // This records a failure without leaving the constructor, which goes on with the default
      // visual and depth.
      ADD_FAILURE() << "no 32-bit visual";
    } else {
      visual = info.visual;
      depth = 32;
      colormap_ = XCreateColormap(d, desktop.root(), visual, AllocNone);
      attributes.colormap = colormap_;
      mask |= CWColormap;
    }
    attributes.background_pixel = 0x80800080;  // magenta at half alpha, premultiplied
  } else {
    attributes.background_pixel = 0x000000;
  }
  id_ = XCreateWindow(d, desktop.root(), options.x, options.y, static_cast<unsigned>(options.width),
                      static_cast<unsigned>(options.height), 0, depth, InputOutput, visual, mask,
                      &attributes);
  // Ask the manager to keep the position we chose.
  XSizeHints hints{};
  hints.flags = USPosition | PPosition;
  hints.x = options.x;
  hints.y = options.y;
  // Set before the window is mapped, since a manager reads the hints when it takes the window on.
  XSetWMNormalHints(d, id_, &hints);
  // Here _NET_WM_NAME stays unset, so whoever looks for the title has to fall back to WM_NAME.
  if (options.only_wm_name) {
    XChangeProperty(d, id_, XA_WM_NAME, XA_STRING, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(options.title.data()),
                    static_cast<int>(options.title.size()));
  } else {
    set_title(options.title);
  }
  XSync(d, False);
}

TestWindow::~TestWindow() {
  // The window goes before the colormap it uses.
  if (id_ != None) XDestroyWindow(desktop_.display(), id_);
  if (colormap_ != None) XFreeColormap(desktop_.display(), colormap_);
  XSync(desktop_.display(), False);
}

void TestWindow::set_title(const std::string& title) {
  Display* d = desktop_.display();
  XChangeProperty(d, id_, desktop_.atom("_NET_WM_NAME"), desktop_.atom("UTF8_STRING"), 8,
                  PropModeReplace, reinterpret_cast<const unsigned char*>(title.data()),
                  static_cast<int>(title.size()));
  XStoreName(d, id_, title.c_str());
  XSync(d, False);
}

// MapNotify and Expose arrive only if the window's event mask selects them (StructureNotifyMask
// and ExposureMask). A failed ASSERT_TRUE returns from this function alone, so the caller carries
// on unless it checks for the failure.
void TestWindow::show(bool exposed) {
  Display* d = desktop_.display();
  XMapRaised(d, id_);
  XSync(d, False);
  // A busy openbox can leave a map request waiting until some other event
  // reaches it; a root property touched now and then is such an event.
  const ::Window root = desktop_.root();
  const Atom nudge = desktop_.atom("_VELODIAL_TEST_NUDGE");
  auto last_nudge = std::chrono::steady_clock::now();
  XEvent event;
  const bool mapped = poll_until(
      [&] {
        if (XCheckTypedWindowEvent(d, id_, MapNotify, &event) == True) return true;
        // At most one nudge every 50 ms: over the full 20 s timeout, about 400 of them.
        if (std::chrono::steady_clock::now() - last_nudge > std::chrono::milliseconds(50)) {
          last_nudge = std::chrono::steady_clock::now();
          const unsigned char value = 1;
          XChangeProperty(d, root, nudge, XA_CARDINAL, 8, PropModeReplace, &value, 1);
          XFlush(d);
        }
        return false;
      },
      kTimeout);
  // Done before the assertion, so that the property leaves the root window even when mapping
  // failed.
  XDeleteProperty(d, root, nudge);
  XSync(d, False);
  ASSERT_TRUE(mapped) << "the window was never mapped";
  if (exposed) {
    ASSERT_TRUE(wait_for(Expose)) << "the window was never exposed";
  }
}

void TestWindow::hide() {
  XUnmapWindow(desktop_.display(), id_);
  XSync(desktop_.display(), False);
}

// Takes the first queued event of `type` for this window, which may have arrived before the call;
// events of other types stay queued. On a timeout `out` is left untouched.
bool TestWindow::wait_for(int type, XEvent* out) {
  XEvent event;
  const bool seen = poll_until(
      [&] { return XCheckTypedWindowEvent(desktop_.display(), id_, type, &event) == True; },
      kTimeout);
  if (seen && out != nullptr) *out = event;
  return seen;
}

namespace {

// `picture` as the server's pixels of the default visual.
XImage* server_image(Display* d, const Image& picture) {
  XImage* image = XCreateImage(d, DefaultVisual(d, DefaultScreen(d)),
                               static_cast<unsigned>(DefaultDepth(d, DefaultScreen(d))), ZPixmap, 0,
                               nullptr, static_cast<unsigned>(picture.width()),
                               static_cast<unsigned>(picture.height()), 32, 0);
  // XCreateImage worked out bytes_per_line from the width and the 32-bit padding, so the buffer
  // can only be sized now. It comes from malloc because the caller's XDestroyImage releases it
  // with free.
  image->data = static_cast<char*>(
      std::malloc(static_cast<std::size_t>(image->bytes_per_line) * picture.height()));
  for (int y = 0; y < picture.height(); ++y) {
    for (int x = 0; x < picture.width(); ++x) {
      const Rgb c = picture.pixel(x, y);
      // Red lands in bits 16 to 23, green in 8 to 15, blue in 0 to 7: (0x12, 0x34, 0x56) becomes
      // 0x123456.
      XPutPixel(image, x, y, (unsigned long)c.r << 16 | (unsigned long)c.g << 8 | c.b);
    }
  }
  return image;
}

}  // namespace

// The image has the default visual's depth, and XPutImage requires the window to have that same
// depth.
void TestWindow::paint(const Image& picture) {
  Display* d = desktop_.display();
  XImage* image = server_image(d, picture);
  GC gc = XCreateGC(d, id_, 0, nullptr);
  XPutImage(d, id_, gc, image, 0, 0, 0, 0, static_cast<unsigned>(picture.width()),
            static_cast<unsigned>(picture.height()));
  XFreeGC(d, gc);
  XDestroyImage(image);
  XSync(d, False);
}

// `shown` must be what the window displays now, as only the differences from it are sent. Returns
// false, with nothing drawn, when the two pictures are equal; a different size repaints
// everything.
bool TestWindow::paint_changes(const Image& picture, const Image& shown) {
  if (shown.width() != picture.width() || shown.height() != picture.height()) {
    paint(picture);
    return true;
  }
  bool painted = false;
  Display* d = desktop_.display();
  XImage* image = server_image(d, picture);
  GC gc = XCreateGC(d, id_, 0, nullptr);
  for (int y = 0; y < picture.height(); ++y) {
    // These starting values leave last < first for a row without changes, which is then skipped.
    // With changes at x = 3 and x = 7, the row is sent as one strip of 5 pixels from x = 3, the
    // unchanged ones between included.
    int first = picture.width();
    int last = -1;
    for (int x = 0; x < picture.width(); ++x) {
      if (!(picture.pixel(x, y) == shown.pixel(x, y))) {
        first = std::min(first, x);
        last = x;
      }
    }
    if (last >= first) {
      XPutImage(d, id_, gc, image, first, y, first, y, static_cast<unsigned>(last - first + 1), 1);
      painted = true;
    }
  }
  XFreeGC(d, gc);
  XDestroyImage(image);
  XSync(d, False);
  return painted;
}

std::pair<int, int> TestWindow::root_origin() const {
  int x = 0;
  int y = 0;
  ::Window child = None;
  // Maps the window's own (0, 0) to the root, giving the corner of the client area and not that of
  // a frame around it.
  XTranslateCoordinates(desktop_.display(), id_, desktop_.root(), 0, 0, &x, &y, &child);
  return {x, y};
}

::Window TestWindow::top_level() const {
  ::Window window = id_;
  for (;;) {
    ::Window root = None;
    ::Window parent = None;
    ::Window* children = nullptr;
    unsigned int count = 0;
    // Climbs one parent per round until the parent is the root. A framed window yields the
    // manager's outermost frame, an unframed one yields itself.
    XQueryTree(desktop_.display(), window, &root, &parent, &children, &count);
    if (children != nullptr) XFree(children);
    if (parent == root) return window;
    window = parent;
  }
}

// Reads the root window at this window's place, so the result includes whatever covers or blends
// with it. The area must lie wholly on the screen, or XGetImage fails with BadMatch.
Image TestWindow::on_screen() const {
  const auto [x, y] = root_origin();
  XWindowAttributes attributes;
  XGetWindowAttributes(desktop_.display(), id_, &attributes);
  XImage* image =
      XGetImage(desktop_.display(), desktop_.root(), x, y, static_cast<unsigned>(attributes.width),
                static_cast<unsigned>(attributes.height), AllPlanes, ZPixmap);
  Image picture(attributes.width, attributes.height);
  for (int row = 0; row < attributes.height; ++row) {
    for (int col = 0; col < attributes.width; ++col) {
      const unsigned long p = XGetPixel(image, col, row);
      picture.set_pixel(col, row,
                        {static_cast<std::uint8_t>(p >> 16), static_cast<std::uint8_t>(p >> 8),
                         static_cast<std::uint8_t>(p)});
    }
  }
  XDestroyImage(image);
  return picture;
}

HeldKey::HeldKey(XDesktop& desktop, std::string keysym_name)
    : desktop_(desktop), keysym_name_(std::move(keysym_name)) {
  // Uses the member, as the parameter has been moved from.
  desktop_.key(keysym_name_, true);
}

// The release also happens when a failed assertion leaves the scope early, so the key does not
// stay down for later tests.
HeldKey::~HeldKey() { desktop_.key(keysym_name_, false); }

}  // namespace velodial::test
