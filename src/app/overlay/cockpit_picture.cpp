/*
 * Trims a cockpit picture once, at construction, to the rectangle around its visible pixels, and
 * fills the transparent rest back in whenever an area is copied out. The conversion to
 * premultiplied 32-bit pixels has to come first, because the scanning helpers and copy_to read
 * scan lines as quint32 values. The rectangle found by the scan bounds the search for bands, and
 * its corner is the offset by which copy_to turns picture coordinates into rows and columns of the
 * kept pixels.
 */
#include "app/overlay/cockpit_picture.h"

#include <algorithm>
#include <cstring>

namespace velodial {
namespace {

bool row_is_clear(const QImage& picture, int y) {
  const auto* pixels = reinterpret_cast<const quint32*>(picture.constScanLine(y));
  for (int x = 0; x < picture.width(); ++x) {
    if (qAlpha(pixels[x]) != 0) return false;
  }
  return true;
}

bool column_is_clear(const QImage& picture, int x, int top, int bottom) {
  for (int y = top; y <= bottom; ++y) {
    if (qAlpha(reinterpret_cast<const quint32*>(picture.constScanLine(y))[x]) != 0) return false;
  }
  return true;
}

// The smallest rectangle holding every pixel that is not fully transparent.
QRect visible_part(const QImage& picture) {
  int top = 0;
  int bottom = picture.height() - 1;
  while (top <= bottom && row_is_clear(picture, top)) ++top;
  // Past this point some pixel is visible, so the three loops below stop at it and need no bounds
  // checks of their own.
  if (top > bottom) return {};
  while (row_is_clear(picture, bottom)) --bottom;
  int left = 0;
  int right = picture.width() - 1;
  while (column_is_clear(picture, left, top, bottom)) ++left;
  while (column_is_clear(picture, right, top, bottom)) --right;
  return QRect(QPoint(left, top), QPoint(right, bottom));
}

// Bands of this many rows: a few dozen rectangles for a cockpit of a
// thousand rows, which the window system clips with at no cost, while a
// curved top edge still leaves most of the windscreen out.
constexpr int kBandRows = 8;

QRegion visible_bands_of(const QImage& picture, QRect visible) {
  QRegion bands;
  for (int top = visible.top(); top <= visible.bottom(); top += kBandRows) {
    const int bottom = std::min(top + kBandRows - 1, visible.bottom());
    // The edges start crossed, so a band without visible pixels keeps left > right and adds
    // nothing. Each row is searched only outside the edges found so far: once left is 5, columns
    // from 5 on are not looked at again from that side.
    int left = visible.right() + 1;
    int right = visible.left() - 1;
    for (int y = top; y <= bottom; ++y) {
      const auto* pixels = reinterpret_cast<const quint32*>(picture.constScanLine(y));
      int x = visible.left();
      while (x < left && qAlpha(pixels[x]) == 0) ++x;
      left = std::min(left, x);
      x = visible.right();
      while (x > right && qAlpha(pixels[x]) == 0) --x;
      right = std::max(right, x);
    }
    if (left <= right) bands += QRect(QPoint(left, top), QPoint(right, bottom));
  }
  return bands;
}

}  // namespace

CockpitPicture::CockpitPicture(const QImage& whole)
    : size_(whole.size()), has_alpha_(whole.hasAlphaChannel()) {
  if (whole.isNull()) return;
  const QImage pixels = whole.convertToFormat(QImage::Format_ARGB32_Premultiplied);
  const QRect visible = visible_part(pixels);
  // The size and alpha flag are already set, so a wholly transparent picture is not null: it keeps
  // no pixels and copy_to writes zeros for it.
  if (visible.isEmpty()) return;
  at_ = visible.topLeft();
  bands_ = visible_bands_of(pixels, visible);
  kept_ = visible == pixels.rect() ? pixels : pixels.copy(visible);
}

void CockpitPicture::copy_to(QRect area, QImage& target, QPoint target_at) const {
  const QRect held = area & kept();
  const auto bytes = [](int pixels) { return static_cast<std::size_t>(pixels) * 4; };
  for (int y = area.top(); y <= area.bottom(); ++y) {
    // The target row, from the pixel that takes the area's left column on.
    auto* to =
        reinterpret_cast<quint32*>(target.scanLine(target_at.y() + y - area.top())) + target_at.x();
    if (held.isEmpty() || y < held.top() || y > held.bottom()) {
      std::memset(to, 0, bytes(area.width()));
      continue;
    }
    // With columns 10 to 19 kept and an area of columns 5 to 24, before and after are both 5 and
    // ten pixels are copied between them.
    const int before = held.left() - area.left();
    const int after = area.right() - held.right();
    std::memset(to, 0, bytes(before));
    std::memcpy(to + before,
                reinterpret_cast<const quint32*>(kept_.constScanLine(y - at_.y())) +
                    (held.left() - at_.x()),
                bytes(held.width()));
    std::memset(to + before + held.width(), 0, bytes(after));
  }
}

QImage CockpitPicture::whole() const {
  if (isNull()) return {};
  QImage picture(size_, QImage::Format_ARGB32_Premultiplied);
  copy_to(picture.rect(), picture, QPoint(0, 0));
  return picture;
}

}  // namespace velodial
