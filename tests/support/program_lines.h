#pragma once

// The lines Velodial and the games print that the end-to-end tests wait
// for, on every platform.

#include <cstddef>
#include <string>
#include <vector>

#include "core/image_processing.h"

namespace velodial::test {

inline constexpr char kReadyLine[] = "Velodial has finished loading, now waiting for ICR2 to start";
inline constexpr char kDetectedLine[] = "ICR2 DOSBox window detected";
inline constexpr char kEndingLine[] = "Script ending";
inline constexpr char kSavedLine[] = "Screenshot saved as screenshot.png";
inline constexpr char kUnlockedLine[] = "Overlay position unlocked";
inline constexpr char kDemoReadyLine[] = "demo window shown";

// What Velodial says when the position lock pins the overlay with `box`.
inline std::string lock_line(const CropBox& box) {
  return "Overlay position locked with cropping box at (" + std::to_string(box.left) + ", " +
         std::to_string(box.top) + ", " + std::to_string(box.right) + ", " +
         std::to_string(box.bottom) + ")";
}

// The games' shift lines ("shift up", "gear 3") among `lines`, from `from`
// on: what the demo prints and the DOS game logs for each shift key.
inline std::vector<std::string> shift_lines(const std::vector<std::string>& lines,
                                            std::size_t from = 0) {
  std::vector<std::string> shifts;
  for (std::size_t i = from; i < lines.size(); ++i) {
    if (lines[i].rfind("shift", 0) == 0 || lines[i].rfind("gear", 0) == 0) {
      shifts.push_back(lines[i]);
    }
  }
  return shifts;
}

}  // namespace velodial::test
