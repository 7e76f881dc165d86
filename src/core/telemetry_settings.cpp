/*
 * Turns the telemetry section into endpoint lists and two numbers, stopping at the first bad value
 * by throwing through SettingsFile::fail. Each list is split at its commas, and parse_udp_endpoint
 * judges one item at a time, returning a problem text instead of throwing. That leaves the caller
 * to add the file, section and key to the message.
 */
#include "core/telemetry_settings.h"

#include <algorithm>
#include <charconv>

#include "core/ascii.h"

namespace velodial {
namespace {

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// Signs, spaces and points are refused, and so is an empty text, which catches the missing part in
// "1..2.3".
bool all_digits(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// A decimal number of at most `max`, written with digits only.
std::optional<unsigned> small_number(std::string_view s, unsigned max) {
  // Five digits reach 99999, enough for a port and too small to overflow, so the from_chars result
  // needs no check.
  if (!all_digits(s) || s.size() > 5) return std::nullopt;
  unsigned value = 0;
  std::from_chars(s.data(), s.data() + s.size(), value);
  if (value > max) return std::nullopt;
  return value;
}

std::optional<std::array<std::uint8_t, 4>> parse_ipv4(std::string_view text) {
  if (ascii_equal_ignoring_case(text, "localhost"))
    return std::array<std::uint8_t, 4>{127, 0, 0, 1};
  std::array<std::uint8_t, 4> address{};
  // Each pass cuts one part off the front. The last part takes all the text that is left, so a
  // fifth number fails: "1.2.3.4.5" ends with "4.5", which is not all digits.
  for (std::size_t i = 0; i < address.size(); ++i) {
    const bool last = i + 1 == address.size();
    const std::size_t end = last ? text.size() : text.find('.');
    if (end == std::string_view::npos || end > 3) return std::nullopt;
    const std::optional<unsigned> part = small_number(text.substr(0, end), 255);
    if (!part) return std::nullopt;
    address[i] = static_cast<std::uint8_t>(*part);
    text.remove_prefix(last ? end : end + 1);
  }
  return address;
}

// Expects trimmed text. The word counts only as the whole value; inside a list, "off" is read as
// an address and refused for having no port.
bool is_off(std::string_view value) {
  return value.empty() || ascii_equal_ignoring_case(value, "off");
}

std::vector<UdpEndpoint> read_endpoints(const SettingsFile& config, const char* key) {
  std::vector<UdpEndpoint> endpoints;
  if (!config.has_key(TelemetrySettings::kSection, key)) return endpoints;
  const std::string value = config.get(TelemetrySettings::kSection, key);
  if (is_off(trim(value))) return endpoints;
  // `rest` and `item` are views into `value`, which must stay unchanged while the loop runs.
  std::string_view rest = value;
  while (true) {
    const std::size_t comma = rest.find(',');
    const std::string_view item = trim(rest.substr(0, comma));
    if (item.empty()) {
      config.fail(TelemetrySettings::kSection, key,
                  "\"" + value + "\" has an empty place in its list: write the addresses " +
                      "separated by commas, such as 127.0.0.1:30000, 192.168.1.20:30000");
    }
    EndpointReading reading = parse_udp_endpoint(item);
    if (!reading.endpoint) config.fail(TelemetrySettings::kSection, key, reading.problem);
    // Twice to one place would reach it with every datagram twice.
    if (std::find(endpoints.begin(), endpoints.end(), *reading.endpoint) != endpoints.end()) {
      config.fail(TelemetrySettings::kSection, key,
                  reading.endpoint->text() + " is listed twice in \"" + value + "\"");
    }
    endpoints.push_back(*reading.endpoint);
    if (comma == std::string_view::npos) return endpoints;
    rest.remove_prefix(comma + 1);
  }
}

}  // namespace

std::string UdpEndpoint::text() const {
  return std::to_string(address[0]) + "." + std::to_string(address[1]) + "." +
         std::to_string(address[2]) + "." + std::to_string(address[3]) + ":" + std::to_string(port);
}

std::string endpoints_text(const std::vector<UdpEndpoint>& endpoints) {
  std::string text;
  for (const UdpEndpoint& to : endpoints) text += (text.empty() ? "" : ", ") + to.text();
  return text;
}

EndpointReading parse_udp_endpoint(std::string_view text) {
  text = trim(text);
  const std::string quoted = "\"" + std::string(text) + "\"";
  // The last colon splits the text, so any earlier one stays in the host and makes the IPv4 test
  // fail.
  const std::size_t colon = text.rfind(':');
  if (colon == std::string_view::npos) {
    return {std::nullopt,
            quoted + " has no port: write the address and the port, such as " + "127.0.0.1:30000"};
  }
  const std::string_view host = trim(text.substr(0, colon));
  const std::string_view port_text = trim(text.substr(colon + 1));
  const std::optional<std::array<std::uint8_t, 4>> address = parse_ipv4(host);
  if (!address) {
    return {std::nullopt, quoted + ": \"" + std::string(host) +
                              "\" is not an IPv4 address such as 192.168.1.20 (or localhost); "
                              "names are not looked up"};
  }
  const std::optional<unsigned> port = small_number(port_text, 65535);
  // small_number lets 0 through, so port 0 is refused here.
  if (!port || *port == 0) {
    return {std::nullopt,
            quoted + ": the port \"" + std::string(port_text) + "\" is not a number 1 to 65535"};
  }
  return {UdpEndpoint{*address, static_cast<std::uint16_t>(*port)}, {}};
}

TelemetrySettings read_telemetry_settings(const SettingsFile& config) {
  constexpr const char* section = TelemetrySettings::kSection;
  TelemetrySettings s;
  s.outgauge = read_endpoints(config, "outgauge");
  if (config.has_key(section, "outgauge_id")) {
    s.outgauge_id = static_cast<std::int32_t>(config.get_int(section, "outgauge_id"));
  }
  if (config.has_key(section, "fuel_capacity")) {
    const double gallons = config.get_number(section, "fuel_capacity");
    // Written as a negation so that a NaN would be refused too. The OutGauge encoder divides the
    // fuel by this capacity, so it must not be 0.
    if (!(gallons > 0)) {
      config.fail(section, "fuel_capacity",
                  "\"" + config.get(section, "fuel_capacity") +
                      "\" is not a tank's capacity in US gallons (a number above 0)");
    }
    s.fuel_capacity = gallons;
  }
  s.json = read_endpoints(config, "json");
  return s;
}

}  // namespace velodial
