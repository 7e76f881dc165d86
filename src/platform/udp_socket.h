#pragma once

#include <cstddef>
#include <memory>
#include <span>
#include <string>

#include "core/telemetry_settings.h"

namespace velodial {

// A UDP socket that sends datagrams to one destination and never waits: the
// frame cycle sends through it. One implementation per system is chosen by
// the build (POSIX sockets, Winsock). Nothing is ever received on it.
class UdpSocket {
 public:
  virtual ~UdpSocket() = default;

  // Sends one datagram. Returns 0 when the system took it, otherwise the
  // system's error code: that the network cannot reach the destination, that
  // nothing listened there when an earlier datagram arrived, or that the
  // system had no room for it just now. The datagram is then lost; the next
  // send tries again.
  virtual int send(std::span<const std::byte> datagram) = 0;

  // What an error code of send means, in words.
  virtual std::string describe(int error) const = 0;
};

// A socket for datagrams to `to`. The system is asked to report a
// destination where nothing listens (the socket is connected to it). Returns
// nothing, with the reason in `why`, when the system gives no socket.
std::unique_ptr<UdpSocket> open_udp_socket(const UdpEndpoint& to, std::string& why);

}  // namespace velodial
