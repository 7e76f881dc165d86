#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "core/settings.h"

namespace velodial {

// Where the dashboard page is served: an IPv4 address of this machine (or
// 0.0.0.0 for all of them) and a TCP port.
struct ListenAddress {
  std::array<std::uint8_t, 4> address{};
  std::uint16_t port = 0;

  bool loopback() const { return address[0] == 127; }
  bool any() const { return address == std::array<std::uint8_t, 4>{}; }
  // "127.0.0.1"
  std::string host() const;
  // "127.0.0.1:8088"
  std::string text() const;
};

// The optional [Dashboard] section of the main settings file: the live page
// for a phone or a tablet. A missing section, or "off", serves nothing; the
// section without "listen" answers on this machine alone.
struct DashboardSettings {
  static constexpr const char* kSection = "Dashboard";
  static constexpr const char* kListenKey = "listen";
  static constexpr ListenAddress kDefaultListen{{127, 0, 0, 1}, 8088};

  std::optional<ListenAddress> listen;  // none: no page
};

// Reads the section. Throws SettingsError naming the key for an address or a
// port that is not one.
DashboardSettings read_dashboard_settings(const SettingsFile& config);

}  // namespace velodial
