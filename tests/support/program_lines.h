#pragma once

// The lines Velodial and the demo game print that the end-to-end tests wait
// for, on every platform.

#include <string>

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

}  // namespace velodial::test
