/*
 * Copies one cycle's readings and game state into a sample, or returns it as default-constructed
 * when there are no readings.
 */
#include "app/telemetry_sample.h"

namespace velodial {

TelemetrySample make_telemetry_sample(const std::optional<DashboardReadings>& readings,
                                      const GameState& gs, int rev_light_rpm, bool clutch_held) {
  TelemetrySample sample;
  if (!readings) return sample;
  sample.cockpit_in_view = true;
  sample.readings = *readings;
  sample.cur_boost = gs.cur_boost;
  // At exactly `rev_light_rpm` the light is still off.
  sample.rev_light = gs.rpm > rev_light_rpm;
  sample.clutch_held = clutch_held;
  return sample;
}

}  // namespace velodial
