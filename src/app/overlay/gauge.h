#pragma once

#include <QImage>
#include <QSize>
#include <QTransform>
#include <QtGlobal>
#include <array>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <vector>

#include "app/overlay/changed_area.h"
#include "core/gauge_scale.h"
#include "core/geometry.h"

namespace velodial {

// One dial instrument's moving part: a needle or knob picture turned about
// its centre according to a value on a two-section scale. Created once at
// start-up and not changed afterwards.
class Gauge {
 public:
  Gauge() = default;
  // Loads the needle picture. A picture that cannot be loaded prints
  // "Failed to load needle image from <path>" and leaves an empty picture,
  // so the gauge draws nothing but the cockpit goes on. Throws
  // PictureTooLarge for a picture above kMaxPictureSide on a side. A
  // relative path is found in `dir`, and named as written.
  Gauge(const std::filesystem::path& needle_image_path, Point pivot, Point gauge_center,
        const GaugeScale& scale, const std::filesystem::path& dir = {});

  double angle(double value) const;

  // The needle turned to the value's angle about `pivot`: the smallest picture
  // holding the whole turned needle, nearest-neighbour, transparent around it.
  QImage rotate_needle(double value) const;
  // The same picture in the top-left corner of `buffer`, which is made larger
  // (never smaller) when it cannot hold it; returns the picture's size. The
  // frame cycle turns needles this way, into buffers it keeps.
  QSize rotate_needle_into(double value, QImage& buffer) const;
  // Where a turned picture of size `turned` goes (its top-left corner) so
  // that its centre lies on `gauge_center`.
  Point placement(QSize turned) const;

  QImage needle_image;
  Point pivot;
  Point gauge_center;
  GaugeScale scale;

 private:
  QTransform turn(double value) const;
};

// A gauge's turned needle, kept for the last few angles asked: a needle at
// rest, or one that flickers between two readings, or a knob with its few
// places, is not turned again on every repaint.
class NeedleCache {
 public:
  // A turned needle: the top-left `size` pixels of `pixels` (null for a
  // needle without a picture), and the visible span of each of its rows.
  // `key` differs for every picture turned.
  struct Turned {
    const QImage* pixels = nullptr;
    QSize size;
    const RowSpan* rows = nullptr;
    qint64 key = 0;
  };
  // The same picture as gauge.rotate_needle(value); the reference and the
  // pixels stay valid until the next call.
  const Turned& turned(const Gauge& gauge, double value);
  // Whether the picture turned with `key` is still held, pixels and spans:
  // the last one asked for always is, an older one until its place is
  // taken.
  bool holds(qint64 key) const;

 private:
  // A needle at rest, or one that flickers between two readings, is not
  // turned again. Each kept angle holds a buffer as large as the needle's
  // largest turned picture (a square of its diagonal), so no more.
  static constexpr std::size_t kKept = 2;
  struct Kept {
    std::optional<double> angle;
    QImage buffer;
    std::vector<RowSpan> rows;  // as many as the buffer has rows
    Turned turned;
    unsigned long long used = 0;  // when last asked for, in calls
  };
  std::array<Kept, kKept> kept_{};
  unsigned long long calls_ = 0;
  qint64 turns_ = 0;
};

}  // namespace velodial
