#pragma once

#include <optional>

#include "core/dashboard_reader.h"
#include "core/game_state.h"
#include "core/telemetry.h"

namespace velodial {

// One frame cycle's telemetry: out of the cockpit view (no `readings`) only
// that; in it, the readings with the smoothed boost of `gs`, the rev light as
// the overlay shows it (on above `rev_light_rpm`), and `clutch_held`.
TelemetrySample make_telemetry_sample(const std::optional<DashboardReadings>& readings,
                                      const GameState& gs, int rev_light_rpm, bool clutch_held);

}  // namespace velodial
