#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "core/dashboard_reader.h"
#include "core/game_state.h"

namespace velodial {

// What one frame cycle publishes: the dashboard as read, with the few things
// the overlay and the keyboard add to it. Everything but the time and the
// cockpit flag is meaningful only in the cockpit view, where the dashboard
// was read.
struct TelemetrySample {
  std::uint32_t time_ms = 0;  // since Velodial started; wraps after 49 days
  bool cockpit_in_view = false;
  DashboardReadings readings;
  double cur_boost = 0;      // the smoothed boost the needle shows, inHg
  bool rev_light = false;    // the overlay's rev light is on
  bool clutch_held = false;  // the clutch key is held, with the clutch on
};

// One frame cycle's sample: out of the cockpit view (no `readings`) only
// that; in it, the readings with the smoothed boost of `gs`, the rev light as
// the overlay shows it (on above `rev_light_rpm`), and `clutch_held`. The
// publisher stamps the time.
TelemetrySample make_telemetry_sample(const std::optional<DashboardReadings>& readings,
                                      const GameState& gs, int rev_light_rpm, bool clutch_held);

// OutGauge, the telemetry datagram of Live for Speed that dashboards, shift
// lights and phone dashboards read: 96 bytes, little-endian, with the ID at
// the end.
namespace outgauge {

inline constexpr std::size_t kPacketSize = 96;
using Packet = std::array<std::uint8_t, kPacketSize>;

// Flags.
inline constexpr std::uint16_t kTurbo = 8192;
inline constexpr std::uint16_t kKm = 16384;   // left clear: the dashboard shows mph
inline constexpr std::uint16_t kBar = 32768;  // left clear: boost is in inches of mercury
// Dash lights.
inline constexpr std::uint32_t kShiftLight = 1;

// Field offsets.
inline constexpr std::size_t kTime = 0, kCar = 4, kFlags = 8, kGear = 10, kPlid = 11, kSpeed = 12,
                             kRpm = 16, kTurboBar = 20, kEngTemp = 24, kFuel = 28,
                             kOilPressure = 32, kOilTemp = 36, kDashLights = 40, kShowLights = 44,
                             kThrottle = 48, kBrake = 52, kClutch = 56, kDisplay1 = 60,
                             kDisplay2 = 76, kId = 92;
inline constexpr std::size_t kDisplaySize = 16;

// Unit conversions from the dashboard's own units.
inline constexpr double kMetresPerSecondPerMph = 0.44704;
inline constexpr double kBarPerInchOfMercury = 0.0338639;

// The car's name and the first display's text.
inline constexpr char kCarName[4] = {'I', 'C', 'R', '2'};

// Writes the packet for a sample read in the cockpit view. `fuel_capacity`
// (US gallons, above 0) turns the fuel into the share of a full tank, kept
// within 0 to 1.
void encode(const TelemetrySample& sample, std::int32_t id, double fuel_capacity, Packet& out);

}  // namespace outgauge

// The same sample as one JSON object, for the driver's own tools:
//   {"time_ms":1234,"cockpit":true,"rpm":6420,"boost":52,"temp":181,
//    "fuel":32.75,"mph":187,"gear":3,"f_rollbar":2,"r_rollbar":5,"brake":4,
//    "boost_knob":7,"cur_boost":51.5}
// Outside the cockpit view only {"time_ms":1234,"cockpit":false}. The fuel
// has two decimals, as its LCD digits show it, and the smoothed boost one.
// Numbers never follow the locale; a knob with no reading is null, and so is
// a number that is not finite.
class TelemetryJson {
 public:
  // Writes the object into the kept buffer and returns it; valid until the
  // next call.
  std::string_view write(const TelemetrySample& sample);

 private:
  // Ten readings, two times and two flags fit several times over.
  std::array<char, 512> text_{};
};

// When a destination's failed sends are said. The first failure is said;
// later ones are not, until the sends have gone through for
// kRecoverySeconds without a failure: a socket sending to a port where
// nothing listens is told so only on every other send, so a single success
// proves nothing.
class DeliveryWatch {
 public:
  static constexpr double kRecoverySeconds = 10.0;

  enum class News {
    none,
    failing,        // the first failure since the sends last worked
    working_again,  // failing before, and no failure for kRecoverySeconds
  };

  News sent(double now_s);
  News failed(double now_s);
  bool failing() const { return failing_; }

 private:
  bool failing_ = false;
  double last_failure_s_ = 0;
};

}  // namespace velodial
