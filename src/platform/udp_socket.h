#pragma once

#include <cstddef>
#include <memory>
#include <span>
#include <string>

#include "core/result.h"
#include "core/telemetry_settings.h"

namespace velodial {

// A UDP socket that sends datagrams to one destination and never waits: the
// frame cycle sends through it. One implementation per system is chosen by
// the build (POSIX sockets, Winsock). Nothing is ever received on it.
class UdpSocket {
 public:
  virtual ~UdpSocket() = default;

  // Sends one datagram. Fails when the system did not take it: the network
  // cannot reach the destination, nothing listened there when an earlier
  // datagram arrived, or the system had no room for it just now. The
  // datagram is then lost; the next send tries again. A failure keeps the
  // system's error code and puts it in words (describe_socket_error) only
  // when asked, so that failing sends allocate nothing.
  virtual Result<> send(std::span<const std::byte> datagram) = 0;
};

// A socket for datagrams to `to`. The system is asked to report a
// destination where nothing listens (the socket is connected to it). Fails
// when the system gives no socket.
Result<std::unique_ptr<UdpSocket>> open_udp_socket(const UdpEndpoint& to);

// What an error code of the system's sockets means, in words.
std::string describe_socket_error(int code);

}  // namespace velodial
