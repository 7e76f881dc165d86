#include "platform/capture_route.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace velodial {

bool is_entirely_black(const Image& image) {
  const int bpp = bytes_per_pixel(image.format());
  for (int y = 0; y < image.height(); ++y) {
    const std::uint8_t* p = image.row(y);
    const std::uint8_t* const end = p + image.row_bytes();
    if (bpp == 3) {
      // No byte of an RGB row is anything but colour.
      if (std::any_of(p, end, [](std::uint8_t b) { return b != 0; })) return false;
      continue;
    }
    // The fourth byte of a BGRX pixel means nothing: GDI and X leave there
    // whatever they like.
    for (; p != end; p += 4) {
      if ((p[0] | p[1] | p[2]) != 0) return false;
    }
  }
  return true;
}

bool CaptureRoute::capture(WindowPixelSource& source, WindowHandle window, Image& into) {
  if (!(window == window_)) {
    window_ = window;
    method_ = Method::undecided;
    wait_ = 1;
    copies_to_wait_ = 0;
  }
  switch (method_) {
    case Method::copy:
      return source.copy_client(window, into);
    case Method::render:
      return source.render_client(window, into);
    case Method::undecided:
      break;
  }
  if (!source.copy_client(window, into)) return false;
  if (!is_entirely_black(into)) {
    method_ = Method::copy;
    return true;
  }
  if (copies_to_wait_ > 0) {
    --copies_to_wait_;
    return true;
  }
  // A hidden or minimized window shows nothing either way: black says
  // nothing about how to read it then.
  if (!source.is_shown(window)) return true;
  if (try_render(source, window, into)) {
    method_ = Method::render;
    return true;
  }
  copies_to_wait_ = wait_;
  wait_ = std::min(wait_ * 2, kLongestWait);
  return true;
}

bool CaptureRoute::try_render(WindowPixelSource& source, WindowHandle window, Image& into) {
  const int width = into.width();
  const int height = into.height();
  const PixelFormat format = into.format();
  if (source.render_client(window, into) && !is_entirely_black(into)) return true;
  // What the copy gave, which was black all over; a failed render may have
  // left anything behind.
  into.resize(width, height, format);
  std::memset(into.data(), 0, into.size_bytes());
  return false;
}

}  // namespace velodial
