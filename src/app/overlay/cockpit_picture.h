#pragma once

#include <QImage>
#include <QPoint>
#include <QRect>
#include <QRegion>
#include <QSize>

namespace velodial {

// The cockpit picture as the overlay keeps it for its whole run: only the
// rectangle that holds visible pixels, and where it lies in the picture. A
// cockpit leaves the windscreen see-through, often the upper half of the
// picture, and those pixels would otherwise take megabytes for nothing.
class CockpitPicture {
 public:
  CockpitPicture() = default;
  // Keeps the visible part of `whole`, premultiplied, 32 bits a pixel.
  explicit CockpitPicture(const QImage& whole);

  bool isNull() const { return size_.isEmpty(); }
  QSize size() const { return size_; }
  int width() const { return size_.width(); }
  int height() const { return size_.height(); }
  bool hasAlphaChannel() const { return has_alpha_; }
  // The rectangle of the picture whose pixels are kept; everything outside
  // it is transparent. Empty for a picture without a visible pixel.
  QRect kept() const { return QRect(at_, kept_.size()); }
  // The pixels of kept(), from its top-left corner on; 32 bits a pixel,
  // premultiplied.
  const QImage& kept_pixels() const { return kept_; }
  // Where the visible pixels are, a little generously: for each band of a
  // few rows, from the band's first visible column to its last. Every
  // visible pixel lies in it; a window shaped by it blends no more than it
  // must over the game.
  const QRegion& visible_bands() const { return bands_; }

  // Copies the picture's pixels of `area` into `target`, whose pixel
  // `target_at` receives the area's top-left pixel. `target` is 32 bits a
  // pixel, premultiplied; `area` lies inside the picture and its copy inside
  // `target`.
  void copy_to(QRect area, QImage& target, QPoint target_at) const;
  // The whole picture, premultiplied.
  QImage whole() const;

 private:
  QImage kept_;
  QRegion bands_;
  QPoint at_;
  QSize size_;
  bool has_alpha_ = false;
};

}  // namespace velodial
