#pragma once

#include <cstdint>

namespace velodial::x11 {

// Turns `count` pixels stored as blue, green, red and an unused byte (the
// X server's layout for 24- and 32-bit visuals) into red, green, blue.
void bgrx_to_rgb(const std::uint8_t* bgrx, std::uint8_t* rgb, int count);

}  // namespace velodial::x11
