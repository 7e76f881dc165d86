/*
 * Turns one settings section into an optional listen address, and such an address back into text.
 */
#include "core/dashboard_settings.h"

#include "core/ascii.h"
#include "core/telemetry_settings.h"

namespace velodial {

// std::to_string takes each byte as a number, so 127 gives "127" and not a character.
std::string ListenAddress::host() const {
  return std::to_string(address[0]) + "." + std::to_string(address[1]) + "." +
         std::to_string(address[2]) + "." + std::to_string(address[3]);
}

std::string ListenAddress::text() const { return host() + ":" + std::to_string(port); }

DashboardSettings read_dashboard_settings(const SettingsFile& config) {
  constexpr const char* section = DashboardSettings::kSection;
  constexpr const char* key = DashboardSettings::kListenKey;
  DashboardSettings s;
  if (!config.has_section(section)) return s;
  if (!config.has_key(section, key)) {
    s.listen = DashboardSettings::kDefaultListen;
    return s;
  }
  const std::string value = config.get(section, key);
  // Compared in any letter case before the address is parsed, so "OFF" also leaves `listen` unset.
  if (ascii_equal_ignoring_case(value, "off")) return s;
  // The same "address:port" as the telemetry's destinations.
  const EndpointReading reading = parse_udp_endpoint(value);
  // fail() has to throw here: the line after this block dereferences the endpoint.
  if (!reading.endpoint) {
    config.fail(section, key,
                reading.problem +
                    "; to answer phones on the network, write 0.0.0.0:8088 or "
                    "this machine's address");
  }
  s.listen = ListenAddress{reading.endpoint->address, reading.endpoint->port};
  return s;
}

}  // namespace velodial
