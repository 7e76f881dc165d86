#include "app/controller_settings.h"

#include <string>

namespace velodial {
namespace {

// Screens are a few thousand pixels wide; an adjustment far beyond any of
// them is a typing error, and would overflow the placement sum.
constexpr long long kMaxAdjustment = 100000;

int read_adjustment(const SettingsFile& config, const char* key) {
  const long long pixels = config.get_int("Overlay positioning", key);
  if (pixels < -kMaxAdjustment || pixels > kMaxAdjustment) {
    config.fail("Overlay positioning", key,
                std::to_string(pixels) + " is beyond -" + std::to_string(kMaxAdjustment) + " to " +
                    std::to_string(kMaxAdjustment) + " pixels");
  }
  return static_cast<int>(pixels);
}

}  // namespace

ControllerSettings read_controller_settings(const SettingsFile& config) {
  ControllerSettings s;
  s.adjustment.x = read_adjustment(config, "x_adjustment");
  s.adjustment.y = read_adjustment(config, "y_adjustment");
  s.boost_drop_rate_per_second =
      config.get_number("Boost rise and fall speed", "boost_drop_rate_per_second");
  s.boost_climb_rate_per_second =
      config.get_number("Boost rise and fall speed", "boost_climb_rate_per_second");
  s.hshifter_on = config.get_flag("Gear shifting", "hshifter");
  return s;
}

}  // namespace velodial
