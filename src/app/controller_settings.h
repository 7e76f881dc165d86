#pragma once

#include "core/geometry.h"
#include "core/settings.h"

namespace velodial {

// The keys of the main settings file that the controller itself uses.
struct ControllerSettings {
  // x_adjustment and y_adjustment of [Overlay positioning]: screen pixels
  // added to every placement of the overlay.
  Point adjustment;
  // [Boost rise and fall speed], for the game state's smoothed boost.
  double boost_drop_rate_per_second = 0;
  double boost_climb_rate_per_second = 0;
  // hshifter of [Gear shifting]: the listener runs in the cockpit view.
  bool hshifter_on = false;
};

// Reads the positioning, boost and hshifter keys, in the order a broken file
// reports its problems. Throws SettingsError naming the key.
ControllerSettings read_controller_settings(const SettingsFile& config);

}  // namespace velodial
