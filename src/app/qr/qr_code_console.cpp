#include "app/qr/qr_code_console.h"

#include <qrencode.h>

#include <limits>
#include <memory>

namespace velodial {
namespace {

struct QrCodeFree {
  void operator()(QRcode* code) const { QRcode_free(code); }
};

}  // namespace

std::vector<std::string> qr_code_console_lines(std::string_view text) {
  // The bytes as data of their own (8-bit mode): a NUL or any other byte
  // stays what it is, where the string functions would stop or convert.
  if (text.size() > static_cast<std::size_t>(std::numeric_limits<int>::max())) return {};
  const std::unique_ptr<QRcode, QrCodeFree> code(
      QRcode_encodeData(static_cast<int>(text.size()),
                        reinterpret_cast<const unsigned char*>(text.data()), 0, QR_ECLEVEL_M));
  if (!code) return {};

  const int modules = code->width;
  const int side = modules + 2 * kQrQuietModules;
  // Bit 0 of each of libqrencode's bytes is the module's colour: 1 dark.
  const auto light = [&](int row, int column) {
    const int r = row - kQrQuietModules;
    const int c = column - kQrQuietModules;
    if (r < 0 || c < 0 || r >= modules || c >= modules) return true;
    return (code->data[static_cast<std::size_t>(r) * static_cast<std::size_t>(modules) +
                       static_cast<std::size_t>(c)] &
            1) == 0;
  };

  std::vector<std::string> lines;
  lines.reserve(static_cast<std::size_t>(side + 1) / 2);
  for (int row = 0; row < side; row += 2) {
    std::string line;
    line.reserve(static_cast<std::size_t>(side) * 3);
    for (int column = 0; column < side; ++column) {
      const bool top = light(row, column);
      const bool bottom = row + 1 >= side || light(row + 1, column);
      line += top && bottom ? "\u2588" : top ? "\u2580" : bottom ? "\u2584" : " ";
    }
    lines.push_back(std::move(line));
  }
  return lines;
}

}  // namespace velodial
