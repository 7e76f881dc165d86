#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/settings.h"

namespace velodial {

// Where a telemetry stream goes: an IPv4 address and a UDP port.
struct UdpEndpoint {
  std::array<std::uint8_t, 4> address{};
  std::uint16_t port = 0;

  // "127.0.0.1:30000"
  std::string text() const;
  friend bool operator==(const UdpEndpoint&, const UdpEndpoint&) = default;
};

// "127.0.0.1:30000, 192.168.1.20:30000"
std::string endpoints_text(const std::vector<UdpEndpoint>& endpoints);

// Reads "address:port" as a driver writes it: four decimal numbers 0 to 255
// joined by points ("192.168.1.20"), or "localhost" for 127.0.0.1, then a
// colon and a port 1 to 65535. Names are not looked up: a name server may be
// slow or absent. Returns what is wrong when the text is not one.
struct EndpointReading {
  std::optional<UdpEndpoint> endpoint;
  std::string problem;  // when there is no endpoint
};
EndpointReading parse_udp_endpoint(std::string_view text);

// The optional [Telemetry] section of the main settings file. Each stream
// goes to a comma-separated list of addresses, so that a dashboard hub, a
// shift-light program and a phone can all receive it. A missing section, a
// missing key or an empty (or "off") value turns that stream off.
struct TelemetrySettings {
  static constexpr const char* kSection = "Telemetry";
  static constexpr double kDefaultFuelCapacity = 40.0;  // US gallons

  std::vector<UdpEndpoint> outgauge;  // key "outgauge"
  std::vector<UdpEndpoint> json;      // key "json"
  std::int32_t outgauge_id = 0;       // key "outgauge_id"
  // The tank's capacity in US gallons, for the fuel share OutGauge sends
  // (key "fuel_capacity").
  double fuel_capacity = kDefaultFuelCapacity;

  bool any() const { return !outgauge.empty() || !json.empty(); }
};

// Reads the section. Throws SettingsError naming the key for an address, a
// port, an id or a capacity that is not one (a capacity must be above 0), an
// empty place in a list, or an address listed twice.
TelemetrySettings read_telemetry_settings(const SettingsFile& config);

}  // namespace velodial
