#include "core/image_processing.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace velodial {

namespace {

// Nearest-neighbour source index of destination index `dst` when `src_len`
// pixels are scaled to `dst_len`: floor((dst + 0.5) * src_len / dst_len),
// computed in integers so that no rounding of a double can move a sample.
// 64 bits: (2 dst + 1) * src_len overflows 32 bits for large sizes.
inline std::int64_t source_index(int dst, int src_len, int dst_len) {
  return ((2 * static_cast<std::int64_t>(dst) + 1) * src_len) /
         (2 * static_cast<std::int64_t>(dst_len));
}

inline Rgb read_pixel(const std::uint8_t* row, int x) {
  const std::uint8_t* p = row + 3 * static_cast<std::size_t>(x);
  return {p[0], p[1], p[2]};
}

// The emulator's borders are pure zero bytes. Whole chunks of zeros are
// skipped with a word-wide OR, which the compiler vectorizes; only a chunk
// holding some non-zero byte is tested pixel by pixel with the exact luma rule.
constexpr int CHUNK_PIXELS = 64;
constexpr int CHUNK_WORDS = CHUNK_PIXELS * 3 / 8;

inline bool chunk_is_zero(const std::uint8_t* p) {
  std::uint64_t acc = 0;
  for (int i = 0; i < CHUNK_WORDS; ++i) {
    std::uint64_t word;
    std::memcpy(&word, p + 8 * i, sizeof word);
    acc |= word;
  }
  return acc == 0;
}

// The first non-black pixel of the row in [from, to), or `to` when none.
int first_non_black(const std::uint8_t* row, int from, int to) {
  int x = from;
  while (x < to) {
    const int n = std::min(CHUNK_PIXELS, to - x);
    if (n != CHUNK_PIXELS || !chunk_is_zero(row + 3 * static_cast<std::size_t>(x))) {
      for (int i = x; i < x + n; ++i) {
        if (!is_black(read_pixel(row, i))) return i;
      }
    }
    x += n;
  }
  return to;
}

// The last non-black pixel of the row in [from, to), or `from - 1` when none.
int last_non_black(const std::uint8_t* row, int from, int to) {
  int x = to;
  while (x > from) {
    const int n = std::min(CHUNK_PIXELS, x - from);
    const int start = x - n;
    if (n != CHUNK_PIXELS || !chunk_is_zero(row + 3 * static_cast<std::size_t>(start))) {
      for (int i = x - 1; i >= start; --i) {
        if (!is_black(read_pixel(row, i))) return i;
      }
    }
    x = start;
  }
  return from - 1;
}

// Cuts `box` out of `source` (black where the box leaves the source) and
// scales the cut-out to width x height, without building the cut-out.
Image scale_region(const Image& source, const CropBox& box, int width, int height) {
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
      const std::uint8_t* s =
          src + 3 * static_cast<std::size_t>(columns[static_cast<std::size_t>(x)]);
      std::uint8_t* d = dst + 3 * static_cast<std::size_t>(x);
      d[0] = s[0];
      d[1] = s[1];
      d[2] = s[2];
    }
    previous_sy = sy;
  }
  return out;
}

}  // namespace

NormalizedFrame::NormalizedFrame(const Image& capture, CropBox box)
    : capture_(&capture), box_(box) {}

NormalizedFrame::NormalizedFrame(const Image& full_frame)
    : capture_(&full_frame), box_{0, 0, full_frame.width(), full_frame.height()} {}

Rgb NormalizedFrame::pixel(int x, int y) const {
  if (!contains(x, y) || box_.empty()) return {};
  const std::int64_t sx = box_.left + source_index(x, box_.width(), FRAME_WIDTH);
  const std::int64_t sy = box_.top + source_index(y, box_.height(), FRAME_HEIGHT);
  if (sx < 0 || sy < 0 || sx >= capture_->width() || sy >= capture_->height()) return {};
  return capture_->pixel(static_cast<int>(sx), static_cast<int>(sy));
}

Image NormalizedFrame::materialize() const {
  return scale_region(*capture_, box_, FRAME_WIDTH, FRAME_HEIGHT);
}

Image resize_image(const Image& image, int width, int height) {
  return scale_region(image, CropBox{0, 0, image.width(), image.height()}, width, height);
}

// The emulator may leave black bars on any side; scan inward from each edge
// and stop at the picture, so a capture costs only its borders. Only an
// entirely black capture is read in full.
CropBox find_crop_box(const Image& capture) {
  const int width = capture.width();
  const int height = capture.height();
  const CropBox whole{0, 0, width, height};
  if (capture.empty()) return whole;

  int top = 0;
  int left = width;
  for (; top < height; ++top) {
    left = first_non_black(capture.row(top), 0, width);
    if (left < width) break;
  }
  if (top == height) return whole;

  int bottom = height - 1;
  int right = 0;
  for (;; --bottom) {
    const int last = last_non_black(capture.row(bottom), 0, width);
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
    if (y != top && left > 0) left = first_non_black(row, 0, left);
    if (y != bottom && right < width) {
      const int last = last_non_black(row, right, width);
      if (last >= right) right = last + 1;
    }
  }
  return CropBox{left, top, right, bottom + 1};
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
