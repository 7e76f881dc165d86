#pragma once

#include <QImage>
#include <QPoint>
#include <QRect>
#include <QSize>

namespace velodial {

// The pixels of one row of a picture that are not fully transparent, from
// `left` to `right` inclusive; none when `left` > `right`.
struct RowSpan {
  int left = 0;
  int right = -1;
  bool empty() const { return left > right; }
};

// Finds the visible span of each of the `size.height()` rows of the top-left
// `size` pixels of `pixels` (32 bits a pixel, premultiplied, so a fully
// transparent pixel is 0) and writes them to `rows`.
void find_visible_rows(const QImage& pixels, QSize size, RowSpan* rows);

// A picture as the cockpit draws it: its top-left `size` pixels at `at`.
// `rows`, when given, holds each row's visible span (find_visible_rows);
// without it every pixel of the picture may be visible. A null `pixels`
// draws nothing.
struct PlacedPicture {
  const QImage* pixels = nullptr;
  QPoint at;
  QSize size;
  const RowSpan* rows = nullptr;
  QRect rect() const { return pixels ? QRect(at, size) : QRect(); }
};

// The rectangles that cover every pixel at which `before` and `after` differ,
// in the pictures' coordinates, given one at a time to `out` (a callable
// taking a QRect). Rows are gathered into bands while a band's rectangle
// stays close to the area of the rows' own changes, so that a turned needle
// gives a few rectangles along it rather than its whole bounding box, and a
// needle turned by so little that no pixel moved gives none.
template <class Out>
void for_changed_rects(const PlacedPicture& before, const PlacedPicture& after, Out&& out);

namespace changed_area_detail {

// Collects rows' changed spans into band rectangles.
class Bands {
 public:
  template <class Out>
  void add(int y, int left, int right, Out& out) {
    const int width = right - left + 1;
    if (open_) {
      const int l = left < left_ ? left : left_;
      const int r = right > right_ ? right : right_;
      const long long grown = static_cast<long long>(r - l + 1) * (y - top_ + 1);
      // A band goes on while it is contiguous and its rectangle stays within
      // half as much again as its rows' own pixels, plus a little: every
      // rectangle costs a request and a composition of its own.
      if (y == bottom_ + 1 && 2 * grown <= 3 * (exact_ + width) + 512) {
        left_ = l;
        right_ = r;
        bottom_ = y;
        exact_ += width;
        return;
      }
      flush(out);
    }
    open_ = true;
    top_ = bottom_ = y;
    left_ = left;
    right_ = right;
    exact_ = width;
  }
  template <class Out>
  void flush(Out& out) {
    if (!open_) return;
    out(QRect(QPoint(left_, top_), QPoint(right_, bottom_)));
    open_ = false;
  }

 private:
  bool open_ = false;
  int top_ = 0;
  int bottom_ = 0;
  int left_ = 0;
  int right_ = 0;
  long long exact_ = 0;
};

// One picture's row at a cockpit row: its pixels and the columns, in cockpit
// coordinates, that may be visible.
struct Row {
  const quint32* pixels = nullptr;  // the picture's column `x0` is pixels[0]
  int x0 = 0;
  int left = 0;
  int right = -1;
  quint32 at(int x) const { return pixels && x >= left && x <= right ? pixels[x - x0] : 0; }
};

inline Row row_of(const PlacedPicture& p, int y) {
  Row row;
  if (!p.pixels || y < p.at.y() || y >= p.at.y() + p.size.height()) return row;
  const int r = y - p.at.y();
  row.pixels = reinterpret_cast<const quint32*>(p.pixels->constScanLine(r));
  row.x0 = p.at.x();
  if (p.rows) {
    if (p.rows[r].empty()) return Row{};
    row.left = p.at.x() + p.rows[r].left;
    row.right = p.at.x() + p.rows[r].right;
  } else {
    row.left = p.at.x();
    row.right = p.at.x() + p.size.width() - 1;
  }
  return row;
}

}  // namespace changed_area_detail

template <class Out>
void for_changed_rects(const PlacedPicture& before, const PlacedPicture& after, Out&& out) {
  using changed_area_detail::Row;
  const QRect all = before.rect() | after.rect();
  changed_area_detail::Bands bands;
  for (int y = all.top(); y <= all.bottom(); ++y) {
    const Row a = changed_area_detail::row_of(before, y);
    const Row b = changed_area_detail::row_of(after, y);
    // Only where either picture may be visible can they differ.
    int left = a.left <= a.right ? a.left : b.left;
    int right = a.left <= a.right ? a.right : b.right;
    if (b.left <= b.right) {
      left = b.left < left ? b.left : left;
      right = b.right > right ? b.right : right;
    }
    while (left <= right && a.at(left) == b.at(left)) ++left;
    while (right > left && a.at(right) == b.at(right)) --right;
    if (left > right) {
      bands.flush(out);
      continue;
    }
    bands.add(y, left, right, out);
  }
  bands.flush(out);
}

}  // namespace velodial
