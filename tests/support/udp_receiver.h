#pragma once

// A UDP socket of the test's own on 127.0.0.1, where a telemetry stream
// under test arrives.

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
  std::uint16_t port_;  // set while binding, before fd_
  int fd_;
};

// A port on 127.0.0.1 where nothing listens: one the system gave out and
// took back at once.
std::uint16_t unused_udp_port();

}  // namespace velodial::test
