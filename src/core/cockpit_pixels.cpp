/*
 * Turns the "Cockpit detection" section into two maps keyed by frame position, one of expected
 * colours and one of labels. All the readers end in the one that takes a SettingsFile and returns
 * both maps: the path forms load the file first, and the pixel-only forms drop the labels.
 */
#include "core/cockpit_pixels.h"

#include "core/settings.h"

namespace velodial {

CockpitPixels read_cockpit_pixels(const std::filesystem::path& path,
                                  const std::string& display_name) {
  return read_cockpit_detection(path, display_name).pixels;
}

CockpitPixels read_cockpit_pixels(const SettingsFile& file) {
  return read_cockpit_detection(file).pixels;
}

CockpitDetection read_cockpit_detection(const std::filesystem::path& path,
                                        const std::string& display_name) {
  return read_cockpit_detection(
      SettingsFile::load(path, display_name, SettingsFile::KeyCase::keep));
}

CockpitDetection read_cockpit_detection(const SettingsFile& file) {
  constexpr std::string_view kSection = "Cockpit detection";
  CockpitDetection detection;
  if (!file.has_section(kSection)) return detection;
  for (const auto& [key, value] : file.entries(kSection)) {
    const auto numbers = parse_integer_list(value);
    if (!numbers || numbers->size() < 2) {
      file.fail(kSection, key,
                "\"" + value + "\" is not a reference pixel (x, y, red, green, blue)");
    }
    // Both stay long long until the range check has passed, so a huge number is rejected rather
    // than wrapped into the frame by the cast to int.
    const long long x = (*numbers)[0];
    const long long y = (*numbers)[1];
    // A reference pixel off the frame could never match: say so now rather
    // than never showing the overlay.
    if (x < 0 || y < 0 || x >= kFrameWidth || y >= kFrameHeight) {
      file.fail(kSection, key,
                "position " + std::to_string(x) + ", " + std::to_string(y) +
                    " lies outside the 1280 x 960 frame");
    }
    // Whatever follows x and y is the colour: "10, 20, 90, 80, 70" stores {90, 80, 70}, and "10,
    // 20" stores an empty list.
    std::vector<int> colour;
    for (std::size_t i = 2; i < numbers->size(); ++i) {
      const long long c = (*numbers)[i];
      if (c < -1000000 || c > 1000000) file.fail(kSection, key, "colour value out of range");
      colour.push_back(static_cast<int>(c));
    }
    const Point at{static_cast<int>(x), static_cast<int>(y)};
    // Both maps are assigned under the same point, so their keys stay equal.
    detection.pixels[at] = std::move(colour);
    detection.labels[at] = key;
  }
  return detection;
}

}  // namespace velodial
