/*
 * Turns RGB pictures into palette indices for VGA mode 13h and back. Adding a picture rounds each
 * channel to a DAC level and looks the colour up in a palette that grows as new colours turn up
 * and is shared by all the pictures. The number that add returns then selects the picture to show
 * or to write to a file.
 */
#include "tools/dosgame/vga_picture.h"

#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <string>

namespace velodial::dosgame {

// Tries all 64 levels. The strict comparison keeps the lower level on a tie: 2 lies midway between
// the shown levels 0 and 4, and gives 0.
int dac_level(std::uint8_t level) {
  int best = 0;
  for (int v = 1; v < 64; ++v) {
    if (std::abs(screen_level(v) - level) < std::abs(screen_level(best) - level)) best = v;
  }
  return best;
}

// For example, a channel of 200 goes to DAC level 49 and comes back as 199.
Rgb through_dac(Rgb colour) {
  return {screen_level(dac_level(colour.r)), screen_level(dac_level(colour.g)),
          screen_level(dac_level(colour.b))};
}

std::size_t VgaPictures::add(const Image& picture) {
  if (picture.width() != kVgaWidth || picture.height() != kVgaHeight) {
    throw std::runtime_error("a VGA picture is 320 x 200, not " + std::to_string(picture.width()) +
                             " x " + std::to_string(picture.height()));
  }
  std::vector<std::uint8_t> indices;
  indices.reserve(static_cast<std::size_t>(kVgaWidth) * kVgaHeight);
  for (int y = 0; y < kVgaHeight; ++y) {
    for (int x = 0; x < kVgaWidth; ++x) {
      const Rgb c = picture.pixel(x, y);
      const std::array<std::uint8_t, 3> levels = {static_cast<std::uint8_t>(dac_level(c.r)),
                                                  static_cast<std::uint8_t>(dac_level(c.g)),
                                                  static_cast<std::uint8_t>(dac_level(c.b))};
      // Six bits per channel give each colour its own 18-bit key.
      const std::uint32_t key = (levels[0] << 12) | (levels[1] << 6) | levels[2];
      auto entry = index_of_.find(key);
      if (entry == index_of_.end()) {
        // Tested before a new entry is made, so that the largest index is 255 and fits its byte.
        if (palette_.size() == 256) {
          throw std::runtime_error("the VGA pictures need more than 256 colours");
        }
        entry = index_of_.emplace(key, static_cast<std::uint8_t>(palette_.size())).first;
        palette_.push_back(levels);
      }
      indices.push_back(entry->second);
    }
  }
  pictures_.push_back(std::move(indices));
  return pictures_.size() - 1;
}

Image VgaPictures::shown(std::size_t number) const {
  const std::vector<std::uint8_t>& indices = pictures_.at(number);
  Image image(kVgaWidth, kVgaHeight);
  for (int y = 0; y < kVgaHeight; ++y) {
    for (int x = 0; x < kVgaWidth; ++x) {
      const auto& levels = palette_[indices[static_cast<std::size_t>(y * kVgaWidth + x)]];
      image.set_pixel(x, y,
                      {screen_level(levels[0]), screen_level(levels[1]), screen_level(levels[2])});
    }
  }
  return image;
}

void VgaPictures::write(std::size_t number, const std::filesystem::path& path) const {
  const std::vector<std::uint8_t>& indices = pictures_.at(number);
  // Entries past the palette's end stay zero, so the indices start at byte 768 however few colours
  // are in use.
  std::vector<std::uint8_t> bytes(256 * 3, 0);
  for (std::size_t i = 0; i < palette_.size(); ++i) {
    for (std::size_t c = 0; c < 3; ++c) bytes[3 * i + c] = palette_[i][c];
  }
  bytes.insert(bytes.end(), indices.begin(), indices.end());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  // Closing flushes the buffer, so the test below also catches a write that fails this late.
  out.close();
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

}  // namespace velodial::dosgame
