#pragma once

// The shapes the settings, the frame reader and the overlay share: a pixel
// position, the picture's rectangle in a capture, and a rectangle of a
// capture's pixels to fetch.

#include <compare>

namespace velodial {

struct Point {
  int x = 0;
  int y = 0;
  friend bool operator==(const Point&, const Point&) = default;
  friend auto operator<=>(const Point&, const Point&) = default;
};

// A rectangle in capture pixels, right and bottom exclusive. It may reach
// beyond the capture (a locked box kept from a larger window); that part reads
// black.
struct CropBox {
  int left = 0;
  int top = 0;
  int right = 0;
  int bottom = 0;
  int width() const { return right - left; }
  int height() const { return bottom - top; }
  bool empty() const { return width() <= 0 || height() <= 0; }
  friend bool operator==(const CropBox&, const CropBox&) = default;
};

// A rectangle of a capture's pixels, right and bottom exclusive, inside the
// capture.
struct PixelRect {
  int left = 0;
  int top = 0;
  int right = 0;
  int bottom = 0;
  int width() const { return right - left; }
  int height() const { return bottom - top; }
  bool empty() const { return width() <= 0 || height() <= 0; }
  long long area() const { return empty() ? 0 : static_cast<long long>(width()) * height(); }
  friend bool operator==(const PixelRect&, const PixelRect&) = default;
};

// The smallest rectangle holding both.
inline PixelRect united(const PixelRect& a, const PixelRect& b) {
  return {a.left < b.left ? a.left : b.left, a.top < b.top ? a.top : b.top,
          a.right > b.right ? a.right : b.right, a.bottom > b.bottom ? a.bottom : b.bottom};
}

// What both cover (empty when nothing).
inline PixelRect intersection(const PixelRect& a, const PixelRect& b) {
  return {a.left > b.left ? a.left : b.left, a.top > b.top ? a.top : b.top,
          a.right < b.right ? a.right : b.right, a.bottom < b.bottom ? a.bottom : b.bottom};
}

inline bool inside(const PixelRect& inner, const PixelRect& outer) {
  return inner.left >= outer.left && inner.top >= outer.top && inner.right <= outer.right &&
         inner.bottom <= outer.bottom;
}

}  // namespace velodial
