#pragma once

// Pictures for the DOS stand-in game (indycar.asm): the demo's pictures put
// into the form VGA mode 13h shows them, 256 colours from a palette of 6-bit
// levels per channel, and written as the files the DOS program loads.

#include <array>
#include <cstdint>
#include <filesystem>
#include <map>
#include <vector>

#include "core/image.h"

namespace velodial::dosgame {

// The screen of VGA mode 13h.
constexpr int kVgaWidth = 320;
constexpr int kVgaHeight = 200;

// The 8-bit level the emulator shows for a 6-bit DAC level: the six bits
// moved up and their top two repeated below them, so that 0 stays black and
// 63 becomes full white.
constexpr std::uint8_t screen_level(int dac_level) {
  return static_cast<std::uint8_t>((dac_level << 2) | (dac_level >> 4));
}

// The 6-bit DAC level that shows nearest to `level`.
int dac_level(std::uint8_t level);

// `colour` as the screen shows it once each channel has gone through the
// DAC's nearest level.
Rgb through_dac(Rgb colour);

// Pictures of the VGA screen's size that share one palette, as the DOS
// program shows them one after another without a change of colours.
class VgaPictures {
 public:
  // Adds a picture and returns its number. Throws std::runtime_error when it
  // is not 320 x 200 or when the pictures together need more than 256
  // colours.
  std::size_t add(const Image& picture);

  // What the screen shows of picture `number`.
  Image shown(std::size_t number) const;

  // Writes picture `number` for the DOS program: the 256 palette entries
  // (red, green, blue DAC levels: 768 bytes), then one palette index per
  // pixel, row by row. Throws std::runtime_error when it cannot.
  void write(std::size_t number, const std::filesystem::path& path) const;

 private:
  std::vector<std::array<std::uint8_t, 3>> palette_;  // DAC levels
  std::map<std::uint32_t, std::uint8_t> index_of_;    // packed DAC levels -> entry
  std::vector<std::vector<std::uint8_t>> pictures_;   // palette indices
};

}  // namespace velodial::dosgame
