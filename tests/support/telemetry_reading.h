#pragma once

// Reading what Velodial's telemetry sends, independently of how Velodial
// writes it: the OutGauge datagram field by field, and the flat JSON object
// value by value. Header-only and free of the system's calls, so that the
// Windows tests read the datagrams the same way.

#include <bit>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace velodial::test {

struct OutGaugeFields {
  std::size_t size = 0;
  std::uint32_t time = 0;
  std::string car;
  std::uint16_t flags = 0;
  int gear = 0;
  int plid = 0;
  float speed = 0, rpm = 0, turbo = 0, eng_temp = 0, fuel = 0, oil_pressure = 0, oil_temp = 0;
  std::uint32_t dash_lights = 0, show_lights = 0;
  float throttle = 0, brake = 0, clutch = 0;
  std::string display1, display2;  // up to the first NUL
  std::int32_t id = 0;
};

// Nothing unless the datagram is 96 bytes.
inline std::optional<OutGaugeFields> read_outgauge(const std::vector<std::uint8_t>& d) {
  if (d.size() != 96) return std::nullopt;
  const auto u32 = [&](std::size_t at) {
    return static_cast<std::uint32_t>(d[at]) | static_cast<std::uint32_t>(d[at + 1]) << 8 |
           static_cast<std::uint32_t>(d[at + 2]) << 16 |
           static_cast<std::uint32_t>(d[at + 3]) << 24;
  };
  const auto f32 = [&](std::size_t at) { return std::bit_cast<float>(u32(at)); };
  const auto text = [&](std::size_t at, std::size_t size) {
    std::string s(reinterpret_cast<const char*>(d.data() + at), size);
    return s.substr(0, s.find('\0'));
  };
  OutGaugeFields f;
  f.size = d.size();
  f.time = u32(0);
  f.car = std::string(reinterpret_cast<const char*>(d.data() + 4), 4);
  f.flags = static_cast<std::uint16_t>(d[8] | d[9] << 8);
  f.gear = d[10];
  f.plid = d[11];
  f.speed = f32(12);
  f.rpm = f32(16);
  f.turbo = f32(20);
  f.eng_temp = f32(24);
  f.fuel = f32(28);
  f.oil_pressure = f32(32);
  f.oil_temp = f32(36);
  f.dash_lights = u32(40);
  f.show_lights = u32(44);
  f.throttle = f32(48);
  f.brake = f32(52);
  f.clutch = f32(56);
  f.display1 = text(60, 16);
  f.display2 = text(76, 16);
  f.id = static_cast<std::int32_t>(u32(92));
  return f;
}

// The text of `key`'s value in a flat JSON object ("6420", "true", "null"),
// or nothing when the key is not there.
inline std::optional<std::string> json_value(const std::string& object, const std::string& key) {
  const std::string quoted = "\"" + key + "\":";
  const std::size_t at = object.find(quoted);
  if (at == std::string::npos) return std::nullopt;
  const std::size_t start = at + quoted.size();
  const std::size_t end = object.find_first_of(",}", start);
  if (end == std::string::npos) return std::nullopt;
  return object.substr(start, end - start);
}

// The keys of a flat JSON object, in order.
inline std::vector<std::string> json_keys(const std::string& object) {
  std::vector<std::string> keys;
  for (std::size_t at = object.find('"'); at != std::string::npos;) {
    const std::size_t end = object.find('"', at + 1);
    if (end == std::string::npos) break;
    keys.push_back(object.substr(at + 1, end - at - 1));
    const std::size_t next = object.find_first_of(",}", end);
    at = next == std::string::npos ? next : object.find('"', next);
  }
  return keys;
}

}  // namespace velodial::test
