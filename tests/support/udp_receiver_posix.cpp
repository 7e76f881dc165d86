/*
 * Receives datagrams through POSIX sockets bound to the loopback address. bound_socket opens and
 * binds the descriptor and reports the port in use; the constructors keep both, and receive()
 * waits with poll before it reads. unused_udp_port borrows the same helper and closes the socket
 * at once.
 */
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/poll.h>  // not the tests' own poll.h
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <system_error>

#include "udp_receiver.h"

namespace velodial::test {
namespace {

int bound_socket(std::uint16_t port, std::uint16_t& bound_port) {
  const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) throw std::system_error(errno, std::system_category(), "socket");
  sockaddr_in at{};
  at.sin_family = AF_INET;
  at.sin_port = htons(port);
  at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(fd, reinterpret_cast<const sockaddr*>(&at), sizeof at) != 0) {
    // close may overwrite errno, so the bind error is saved first.
    const int error = errno;
    ::close(fd);
    throw std::system_error(error, std::system_category(),
                            "binding 127.0.0.1:" + std::to_string(port));
  }
  // For port 0 the system has chosen by now, and getsockname reads its choice back.
  socklen_t length = sizeof at;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&at), &length);
  bound_port = ntohs(at.sin_port);
  return fd;
}

}  // namespace

UdpReceiver::UdpReceiver() : UdpReceiver(0) {}

// port_ is zeroed first and then filled by bound_socket through the reference; initialized in the
// other order, the zero would wipe out the port.
UdpReceiver::UdpReceiver(std::uint16_t port)
    : port_(0), socket_(static_cast<std::uintptr_t>(bound_socket(port, port_))) {}

UdpReceiver::~UdpReceiver() { ::close(static_cast<int>(socket_)); }

std::optional<std::vector<std::uint8_t>> UdpReceiver::receive(std::chrono::milliseconds timeout) {
  const int fd = static_cast<int>(socket_);
  pollfd p{fd, POLLIN, 0};
  // The deadline is fixed once, so a retry waits only for the rest: with 200 of 500 ms gone, poll
  // gets 300.
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    // A negative timeout would make poll wait without end; 0 still finds a datagram already
    // queued.
    const int ready = ::poll(&p, 1, static_cast<int>(std::max<long long>(left.count(), 0)));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return std::nullopt;
    std::vector<std::uint8_t> datagram(65536);
    // A datagram that poll announced can be gone by now, dropped for a bad checksum for instance;
    // MSG_DONTWAIT then gives EAGAIN instead of blocking past the deadline.
    const ssize_t n = ::recv(fd, datagram.data(), datagram.size(), MSG_DONTWAIT);
    if (n < 0) {
      if (errno == EAGAIN || errno == EINTR) continue;
      return std::nullopt;
    }
    datagram.resize(static_cast<std::size_t>(n));
    return datagram;
  }
}

std::uint16_t unused_udp_port() {
  std::uint16_t port = 0;
  ::close(bound_socket(0, port));
  return port;
}

}  // namespace velodial::test
