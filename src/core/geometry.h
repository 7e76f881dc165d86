#pragma once

// The two shapes the settings, the frame reader and the overlay share: a
// pixel position and a rectangle of a capture.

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

}  // namespace velodial
