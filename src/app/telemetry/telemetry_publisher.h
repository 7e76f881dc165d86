#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/clock.h"
#include "core/settings.h"
#include "core/telemetry.h"
#include "core/telemetry_settings.h"
#include "platform/udp_socket.h"

namespace velodial {

// Sends each frame cycle's sample to the destinations of [Telemetry]: an
// OutGauge datagram per cycle in the cockpit view, a JSON datagram per cycle
// whatever the view, to every address of each stream's list. Encoding and sending reuse the same
// buffers, so a cycle allocates nothing. A send that fails loses that datagram only; the first
// failure of a destination is said on the error stream, and that it works
// again once its sends have gone through for a while (see DeliveryWatch).
//
// Used by the watch thread alone.
class TelemetryPublisher {
 public:
  // Both streams off.
  TelemetryPublisher() = default;
  // Reads [Telemetry] of the main settings and opens a socket per address.
  // Throws SettingsError naming the key for a bad value, or for a socket the
  // system will not give. Times are counted from now on `clock`.
  TelemetryPublisher(const SettingsFile& config, Clock clock);

  bool outgauge_on() const { return !outgauge_.empty(); }
  bool json_on() const { return !json_.empty(); }
  const TelemetrySettings& settings() const { return settings_; }

  // Stamps the sample with the time and sends it.
  void publish(TelemetrySample sample);

 private:
  struct Destination {
    const char* stream = "";  // "OutGauge", "JSON"
    UdpEndpoint to;
    std::unique_ptr<UdpSocket> socket;
    DeliveryWatch watch;
  };
  static std::vector<Destination> open(const SettingsFile& config, const char* key,
                                       const char* stream, const std::vector<UdpEndpoint>& to);
  void deliver(Destination& destination, std::span<const std::byte> datagram, double now_s);

  TelemetrySettings settings_;
  Clock clock_;
  double start_s_ = 0;
  std::vector<Destination> outgauge_;
  std::vector<Destination> json_;
  outgauge::Packet packet_{};
  TelemetryJson json_text_;
};

}  // namespace velodial
