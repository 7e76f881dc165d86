#pragma once

#include <QImage>
#include <QPoint>
#include <QRect>
#include <QSize>

class QPainter;

namespace velodial {

// The cockpit is drawn at the largest size that fits the window with its
// aspect kept, at the window's top-left corner, nearest-neighbour: window
// pixel (x, y) of a picture W x H scaled to w x h shows picture pixel
// (floor((x + 0.5) W / w), floor((y + 0.5) H / h)). Redoing any part of the
// window gives the same pixels as scaling the whole.

// The largest size of `picture` that fits `window` with its aspect kept.
QSize fitted_size(QSize picture, QSize window);

// Nearest-neighbour scaling of `source` to `scaled` at the top-left corner of
// `target`, for the pixels of `area` only. Both pictures are 32 bits a pixel.
void scale_area(const QImage& source, QImage& target, QSize scaled, QRect area);

// Where a part of a picture lies: `pixels` holds the picture's pixels from
// `at` on, in a picture of `size`.
struct PicturePart {
  const QImage& pixels;
  QPoint at;
  QSize size;
};

// scale_area for a picture of which only a part is at hand, into a target
// that holds the scaled picture's pixels from `target_at` on. The part holds
// every pixel that `area` samples (see sampled_area), and `area` lies inside
// the scaled picture and its pixels inside `target`.
void scale_part(const PicturePart& source, QImage& target, QPoint target_at, QSize scaled,
                QRect area);

// The picture pixels that the scaled pixels of `area` show.
QRect sampled_area(QRect area, QSize picture, QSize scaled);

// The scaled pixels that can show any of the picture pixels of `area`: a
// pixel or two more on each side than the exact image of the area, inside the
// scaled picture. Empty for an empty area or picture.
QRect showing_area(QRect area, QSize picture, QSize scaled);

// Draws `picture` at the largest size that fits `window_size` with its aspect
// kept, at the top-left corner, without smoothing. The rest of the window is
// left untouched (transparent on a translucent window).
void draw_scaled_to_window(QPainter& painter, const QImage& picture, QSize window_size);

}  // namespace velodial
