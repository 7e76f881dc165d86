#include "app/overlay/changed_area.h"

#include <cstring>

namespace velodial {
namespace {

constexpr int kBlock = 8;

// Whether the `kBlock` pixels from `pixels` on are all fully transparent.
bool clear_block(const quint32* pixels) {
  quint64 words[kBlock / 2];
  std::memcpy(words, pixels, sizeof words);
  return (words[0] | words[1] | words[2] | words[3]) == 0;
}

}  // namespace

void find_visible_rows(const QImage& pixels, QSize size, RowSpan* rows) {
  const int width = size.width();
  for (int y = 0; y < size.height(); ++y) {
    const auto* row = reinterpret_cast<const quint32*>(pixels.constScanLine(y));
    // A turned needle's rows are mostly see-through: skip them a block at a
    // time from each end.
    int left = 0;
    while (left + kBlock <= width && clear_block(row + left)) left += kBlock;
    while (left < width && row[left] == 0) ++left;
    if (left == width) {
      rows[y] = RowSpan{};
      continue;
    }
    int right = width - 1;
    while (right - kBlock >= left && clear_block(row + right - kBlock + 1)) right -= kBlock;
    while (right > left && row[right] == 0) --right;
    rows[y] = RowSpan{left, right};
  }
}

}  // namespace velodial
