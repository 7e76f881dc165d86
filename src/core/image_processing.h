#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/geometry.h"
#include "core/image.h"

namespace velodial {

constexpr int kFrameWidth = 1280;
constexpr int kFrameHeight = 960;

// Reference pixel map: position in the normalized frame -> expected colour
// (normally red, green, blue; shorter or longer lists are allowed).
using CockpitPixels = std::map<Point, std::vector<int>>;
// The label (settings key) of each reference pixel, for messages only.
using ReferencePixelLabels = std::map<Point, std::string>;

// A pixel is black when its BT.601 luma rounds to 0.
inline bool is_black(Rgb p) { return 299 * p.r + 587 * p.g + 114 * p.b < 500; }

// Nearest-neighbour source index of destination index `dst` when `src_len`
// pixels are scaled to `dst_len`: floor((dst + 0.5) * src_len / dst_len),
// computed in integers so that no rounding of a double can move a sample.
// 64 bits: (2 dst + 1) * src_len overflows 32 bits for large sizes.
inline std::int64_t source_index(int dst, int src_len, int dst_len) {
  return ((2 * static_cast<std::int64_t>(dst) + 1) * src_len) /
         (2 * static_cast<std::int64_t>(dst_len));
}

// The 1280 x 960 normalized frame of a capture, read on demand: pixel (x, y)
// is the capture pixel that nearest-neighbour scaling of the box would put
// there (black outside the capture). It keeps a reference to the capture,
// which must outlive it. materialize() builds the full picture.
//
// The watch tick reads only a few hundred pixels of each frame, so mapping
// coordinates on read costs far less than scaling the whole capture.
class NormalizedFrame {
 public:
  NormalizedFrame(const Image& capture, CropBox box);
  // A frame that is already 1280 x 960 (any other size is scaled as a whole).
  explicit NormalizedFrame(const Image& full_frame);

  static constexpr int width() { return kFrameWidth; }
  static constexpr int height() { return kFrameHeight; }
  static constexpr bool contains(int x, int y) {
    return x >= 0 && y >= 0 && x < kFrameWidth && y < kFrameHeight;
  }
  // The pixel at (x, y) of the frame; black for positions outside the frame.
  // Inline: the watch tick reads a few hundred pixels this way.
  Rgb pixel(int x, int y) const {
    if (!contains(x, y) || box_.empty()) return {};
    const std::int64_t sx = box_.left + source_index(x, box_.width(), kFrameWidth);
    const std::int64_t sy = box_.top + source_index(y, box_.height(), kFrameHeight);
    if (sx < 0 || sy < 0 || sx >= capture_->width() || sy >= capture_->height()) return {};
    return capture_->pixel(static_cast<int>(sx), static_cast<int>(sy));
  }
  // The whole 1280 x 960 picture, equal pixel for pixel to pixel().
  Image materialize() const;
  const CropBox& box() const { return box_; }
  const Image& capture() const { return *capture_; }

 private:
  const Image* capture_;
  CropBox box_;
};

// Nearest-neighbour scaling: result (x, y) copies source
// (floor((2x + 1) W / 2w), floor((2y + 1) H / 2h)). An empty source or an
// empty result size gives a black picture of the asked size (or an empty one).
Image resize_image(const Image& image, int width, int height);

// The bounding box of the capture's non-black pixels, or the whole capture
// when it has none.
CropBox find_crop_box(const Image& capture);

// Whether find_crop_box would give `box` for the capture, judged from the
// pixels outside the box and on its four edge lines alone: every pixel
// outside is black, and each edge line holds a non-black pixel. The pixels
// strictly inside are never read, so a capture whose inside is stale still
// answers for the picture it was partly refreshed from. False for a box that
// leaves the capture or is empty.
bool crop_box_holds(const Image& capture, const CropBox& box);

// The first non-black pixel of `rect` (the part inside the capture), row by
// row from the top, each row from the left; nothing when all are black.
std::optional<Point> first_lit(const Image& capture, const PixelRect& rect);
// Whether any of `width` x `height` pixels of 32-bit BGRX, from `pixels` on
// with rows `stride` bytes apart, is not black as first_lit sees it: for
// pixels that a window system left where it read them.
bool any_lit_bgrx(const std::uint8_t* pixels, int width, int height, std::size_t stride);

// The normalized frame of a capture and the box it was cut from: the given
// box unchanged, or else the box of find_crop_box.
std::pair<NormalizedFrame, CropBox> crop_black_borders_with_coords(
    const Image& capture, std::optional<CropBox> box = std::nullopt);

// True when every reference pixel of the frame is within the tolerance of its
// expected colour, channel by channel over as many channels as both have.
// A reference pixel outside the frame is never close.
bool is_in_cockpit_view(const NormalizedFrame& frame, const CockpitPixels& cockpit_pixels,
                        int tolerance = 3);

}  // namespace velodial
