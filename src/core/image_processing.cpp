#include "core/image_processing.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace velodial {

namespace {

// Reading a pixel of a row in each storage format: the scans and the scaling
// below are written once and made for each format, so that a capture is read
// where the window system put it.
template <PixelFormat F>
struct Layout;

// What follows from where red, green and blue lie in a pixel of `Bytes`
// bytes: reading a pixel and copying its colour as RGB.
template <std::size_t Bytes, std::size_t R, std::size_t G, std::size_t B>
struct Channels {
  static constexpr std::size_t bytes = Bytes;
  static Rgb read(const std::uint8_t* row, int x) {
    const std::uint8_t* p = row + Bytes * static_cast<std::size_t>(x);
    return {p[R], p[G], p[B]};
  }
  static void copy_rgb(const std::uint8_t* s, std::uint8_t* d) {
    d[0] = s[R];
    d[1] = s[G];
    d[2] = s[B];
  }
};

template <>
struct Layout<PixelFormat::rgb> : Channels<3, 0, 1, 2> {
  // The bytes of a 64-bit word that carry colour: all of them.
  [[maybe_unused]] static constexpr std::uint64_t colour_mask = ~std::uint64_t{0};
};

template <>
struct Layout<PixelFormat::bgrx> : Channels<4, 2, 1, 0> {
  // Every fourth byte means nothing (it may be an alpha or leftover bits), so
  // it never makes a pixel count as non-black.
  [[maybe_unused]] static constexpr std::uint64_t colour_mask = 0x00FFFFFF00FFFFFFULL;
};

// The emulator's borders are pure zero bytes. Runs of zero bytes are skipped
// with a wide OR; only a run holding some non-zero byte is tested pixel by
// pixel with the exact luma rule.
constexpr int kChunkPixels = 128;

// 16 bytes handled as one value (a GCC/Clang vector extension), so that the
// loop below compiles to vector loads and ORs on any target.
using Lane = std::uint64_t __attribute__((vector_size(16)));

inline std::uint64_t load64(const std::uint8_t* p) {
  std::uint64_t v;
  std::memcpy(&v, p, sizeof v);
  return v;
}
inline std::uint32_t load32(const std::uint8_t* p) {
  std::uint32_t v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

// OR of n bytes; n is a multiple of 8 for BGRX runs, so that the masks
// line up with pixels.
std::uint64_t long_run_or(const std::uint8_t* p, std::size_t n) {
  std::size_t i = 0;
  Lane acc_lane = {0, 0};
  for (; i + 128 <= n; i += 128) {
    Lane v[8];
    std::memcpy(v, p + i, sizeof v);
    acc_lane |= ((v[0] | v[1]) | (v[2] | v[3])) | ((v[4] | v[5]) | (v[6] | v[7]));
  }
  std::uint64_t acc = acc_lane[0] | acc_lane[1];
  for (; i + 8 <= n; i += 8) acc |= load64(p + i);
  for (; i < n; ++i) acc |= p[i];
  return acc;
}

// Whether n pixels from p carry no colour at all. The side borders of a
// picture are a few pixels wide: tested with two overlapping loads.
template <PixelFormat F>
bool pixels_zero(const std::uint8_t* p, std::size_t pixels) {
  const std::size_t n = pixels * Layout<F>::bytes;
  if constexpr (F == PixelFormat::bgrx) {
    if (pixels == 1) return (load32(p) & 0x00FFFFFFU) == 0;
    // An odd count: the last 8 bytes overlap the pixel before, which is
    // tested anyway.
    const std::uint64_t tail = load64(p + n - 8);
    if (n <= 16) return ((load64(p) | tail) & Layout<F>::colour_mask) == 0;
    return ((long_run_or(p, n & ~std::size_t{7}) | tail) & Layout<F>::colour_mask) == 0;
  } else {
    if (n > 16) return long_run_or(p, n) == 0;
    if (n >= 8) return (load64(p) | load64(p + n - 8)) == 0;
    if (n >= 4) return (load32(p) | load32(p + n - 4)) == 0;
    std::uint8_t acc = 0;
    for (std::size_t i = 0; i < n; ++i) acc |= p[i];
    return acc == 0;
  }
}

// The first non-black pixel of the row in [from, to), or `to` when none.
template <PixelFormat F>
int first_non_black(const std::uint8_t* row, int from, int to) {
  int x = from;
  while (x < to) {
    const int n = std::min(kChunkPixels, to - x);
    if (!pixels_zero<F>(row + Layout<F>::bytes * static_cast<std::size_t>(x),
                        static_cast<std::size_t>(n))) {
      for (int i = x; i < x + n; ++i) {
        if (!is_black(Layout<F>::read(row, i))) return i;
      }
    }
    x += n;
  }
  return to;
}

// The last non-black pixel of the row in [from, to), or `from - 1` when none.
template <PixelFormat F>
int last_non_black(const std::uint8_t* row, int from, int to) {
  int x = to;
  while (x > from) {
    const int n = std::min(kChunkPixels, x - from);
    const int start = x - n;
    if (!pixels_zero<F>(row + Layout<F>::bytes * static_cast<std::size_t>(start),
                        static_cast<std::size_t>(n))) {
      for (int i = x - 1; i >= start; --i) {
        if (!is_black(Layout<F>::read(row, i))) return i;
      }
    }
    x = start;
  }
  return from - 1;
}

// The emulator may leave black bars on any side; scan inward from each edge
// and stop at the picture, so a capture costs only its borders. Only an
// entirely black capture is read in full.
template <PixelFormat F>
CropBox find_crop_box_in(const Image& capture) {
  const int width = capture.width();
  const int height = capture.height();
  const CropBox whole{0, 0, width, height};

  int top = 0;
  int left = width;
  for (; top < height; ++top) {
    left = first_non_black<F>(capture.row(top), 0, width);
    if (left < width) break;
  }
  if (top == height) return whole;

  int bottom = height - 1;
  int right = 0;
  for (;; --bottom) {
    const int last = last_non_black<F>(capture.row(bottom), 0, width);
    if (last >= 0) {
      right = last + 1;
      break;
    }
  }

  // Within the rows found, each row only needs looking at up to the nearest
  // non-black column seen so far; the first and last rows are known already
  // on one side.
  for (int y = top; y <= bottom && (left > 0 || right < width); ++y) {
    const std::uint8_t* row = capture.row(y);
    if (y != top && left > 0 && !pixels_zero<F>(row, static_cast<std::size_t>(left))) {
      left = first_non_black<F>(row, 0, left);
    }
    if (y != bottom && right < width &&
        !pixels_zero<F>(row + Layout<F>::bytes * static_cast<std::size_t>(right),
                        static_cast<std::size_t>(width - right))) {
      const int last = last_non_black<F>(row, right, width);
      if (last >= right) right = last + 1;
    }
  }
  return CropBox{left, top, right, bottom + 1};
}

template <PixelFormat F>
bool column_lit(const Image& capture, int x, int top, int bottom) {
  for (int y = top; y < bottom; ++y) {
    if (!is_black(Layout<F>::read(capture.row(y), x))) return true;
  }
  return false;
}

template <PixelFormat F>
bool crop_box_holds_in(const Image& capture, const CropBox& box) {
  const int width = capture.width();
  for (int y = 0; y < capture.height(); ++y) {
    const std::uint8_t* row = capture.row(y);
    if (y < box.top || y >= box.bottom) {
      if (first_non_black<F>(row, 0, width) < width) return false;
      continue;
    }
    if (first_non_black<F>(row, 0, box.left) < box.left) return false;
    if (last_non_black<F>(row, box.right, width) >= box.right) return false;
  }
  return first_non_black<F>(capture.row(box.top), box.left, box.right) < box.right &&
         first_non_black<F>(capture.row(box.bottom - 1), box.left, box.right) < box.right &&
         column_lit<F>(capture, box.left, box.top, box.bottom) &&
         column_lit<F>(capture, box.right - 1, box.top, box.bottom);
}

template <PixelFormat F>
std::optional<Point> first_lit_in(const Image& capture, const PixelRect& rect) {
  for (int y = rect.top; y < rect.bottom; ++y) {
    const int x = first_non_black<F>(capture.row(y), rect.left, rect.right);
    if (x < rect.right) return Point{x, y};
  }
  return std::nullopt;
}

// Cuts `box` out of `source` (black where the box leaves the source) and
// scales the cut-out to width x height in RGB, without building the cut-out.
template <PixelFormat F>
Image scale_region_from(const Image& source, const CropBox& box, int width, int height) {
  Image out(std::max(width, 0), std::max(height, 0));
  if (out.empty() || box.empty() || source.empty()) return out;

  // Source columns grow with x, so those inside the source form one run.
  std::vector<int> columns(static_cast<std::size_t>(width));
  int first = width;
  int last = -1;
  for (int x = 0; x < width; ++x) {
    const std::int64_t sx = box.left + source_index(x, box.width(), width);
    if (sx >= 0 && sx < source.width()) {
      columns[static_cast<std::size_t>(x)] = static_cast<int>(sx);
      first = std::min(first, x);
      last = x;
    }
  }
  if (last < first) return out;

  std::int64_t previous_sy = -1;
  for (int y = 0; y < height; ++y) {
    const std::int64_t sy = box.top + source_index(y, box.height(), height);
    if (sy < 0 || sy >= source.height()) continue;
    std::uint8_t* dst = out.row(y);
    if (sy == previous_sy) {
      // Upscaling repeats rows: copy the one just made.
      std::memcpy(dst, out.row(y - 1), static_cast<std::size_t>(out.stride()));
      continue;
    }
    const std::uint8_t* src = source.row(static_cast<int>(sy));
    for (int x = first; x <= last; ++x) {
      Layout<F>::copy_rgb(
          src + Layout<F>::bytes * static_cast<std::size_t>(columns[static_cast<std::size_t>(x)]),
          dst + 3 * static_cast<std::size_t>(x));
    }
    previous_sy = sy;
  }
  return out;
}

Image scale_region(const Image& source, const CropBox& box, int width, int height) {
  if (source.format() == PixelFormat::bgrx) {
    return scale_region_from<PixelFormat::bgrx>(source, box, width, height);
  }
  return scale_region_from<PixelFormat::rgb>(source, box, width, height);
}

}  // namespace

NormalizedFrame::NormalizedFrame(const Image& capture, CropBox box)
    : capture_(&capture), box_(box) {}

NormalizedFrame::NormalizedFrame(const Image& full_frame)
    : capture_(&full_frame), box_{0, 0, full_frame.width(), full_frame.height()} {}

Image NormalizedFrame::materialize() const {
  return scale_region(*capture_, box_, kFrameWidth, kFrameHeight);
}

Image resize_image(const Image& image, int width, int height) {
  return scale_region(image, CropBox{0, 0, image.width(), image.height()}, width, height);
}

CropBox find_crop_box(const Image& capture) {
  if (capture.empty()) return CropBox{0, 0, capture.width(), capture.height()};
  if (capture.format() == PixelFormat::bgrx) return find_crop_box_in<PixelFormat::bgrx>(capture);
  return find_crop_box_in<PixelFormat::rgb>(capture);
}

bool crop_box_holds(const Image& capture, const CropBox& box) {
  if (box.empty() || box.left < 0 || box.top < 0 || box.right > capture.width() ||
      box.bottom > capture.height()) {
    return false;
  }
  if (capture.format() == PixelFormat::bgrx)
    return crop_box_holds_in<PixelFormat::bgrx>(capture, box);
  return crop_box_holds_in<PixelFormat::rgb>(capture, box);
}

std::optional<Point> first_lit(const Image& capture, const PixelRect& rect) {
  const PixelRect r{std::max(rect.left, 0), std::max(rect.top, 0),
                    std::min(rect.right, capture.width()), std::min(rect.bottom, capture.height())};
  if (r.empty()) return std::nullopt;
  if (capture.format() == PixelFormat::bgrx) return first_lit_in<PixelFormat::bgrx>(capture, r);
  return first_lit_in<PixelFormat::rgb>(capture, r);
}

bool any_lit_bgrx(const std::uint8_t* pixels, int width, int height, std::size_t stride) {
  for (int y = 0; y < height; ++y, pixels += stride) {
    if (first_non_black<PixelFormat::bgrx>(pixels, 0, width) < width) return true;
  }
  return false;
}

std::pair<NormalizedFrame, CropBox> crop_black_borders_with_coords(const Image& capture,
                                                                   std::optional<CropBox> box) {
  const CropBox used = box ? *box : find_crop_box(capture);
  return {NormalizedFrame(capture, used), used};
}

bool is_in_cockpit_view(const NormalizedFrame& frame, const CockpitPixels& cockpit_pixels,
                        int tolerance) {
  for (const auto& [position, colour] : cockpit_pixels) {
    if (!NormalizedFrame::contains(position.x, position.y)) return false;
    const Rgb p = frame.pixel(position.x, position.y);
    const int channels[3] = {p.r, p.g, p.b};
    const std::size_t compared = std::min<std::size_t>(3, colour.size());
    for (std::size_t i = 0; i < compared; ++i) {
      const long long difference = static_cast<long long>(channels[i]) - colour[i];
      if (std::llabs(difference) > tolerance) return false;
    }
  }
  return true;
}

}  // namespace velodial
