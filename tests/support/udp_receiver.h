#pragma once

// A UDP socket of the test's own on 127.0.0.1, where a telemetry stream
// under test arrives: POSIX sockets or Winsock (udp_receiver_posix.cpp,
// udp_receiver_winsock.cpp), whichever the build's system has.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace velodial::test {

class UdpReceiver {
 public:
  // Bound to a port the system picks.
  UdpReceiver();
  // Bound to `port`; throws std::runtime_error when it is taken.
  explicit UdpReceiver(std::uint16_t port);
  ~UdpReceiver();
  UdpReceiver(const UdpReceiver&) = delete;
  UdpReceiver& operator=(const UdpReceiver&) = delete;

  std::uint16_t port() const { return port_; }
  // "127.0.0.1:<port>", as the settings name it.
  std::string address() const;

  // The next datagram, waiting up to `timeout`; nothing when none came.
  std::optional<std::vector<std::uint8_t>> receive(std::chrono::milliseconds timeout);
  std::optional<std::string> receive_text(std::chrono::milliseconds timeout);
  // Every datagram waiting now, oldest first.
  std::vector<std::vector<std::uint8_t>> drain();

 private:
  std::uint16_t port_;  // set while binding, before socket_
  // The system's socket: a file descriptor, or a Winsock SOCKET.
  std::uintptr_t socket_;
};

// A port on 127.0.0.1 where nothing listens: one the system gave out and
// took back at once.
std::uint16_t unused_udp_port();

// The next flat JSON object from `json` whose "cockpit" is `cockpit`,
// skipping others; nothing when none comes within `timeout`.
std::optional<std::string> next_json(UdpReceiver& json, bool cockpit,
                                     std::chrono::steady_clock::duration timeout);

// The next JSON object from `json` in the cockpit view whose smoothed boost
// ("cur_boost", in the C locale's form whatever the test's own locale) has
// settled within 2 of `boost`; nothing when none comes within `timeout`.
// `last` is the object seen last, or "none".
std::optional<std::string> json_with_settled_boost(UdpReceiver& json, double boost,
                                                   std::chrono::steady_clock::duration timeout,
                                                   std::string& last);

}  // namespace velodial::test
