// UDP through POSIX sockets.

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>

#include "platform/bsd_udp_socket.h"

namespace velodial {
namespace {

struct PosixSockets {
  using Handle = int;
  using Address = sockaddr_in;
  static void close(int fd) { ::close(fd); }
  static bool connect(int fd, const sockaddr_in& to) {
    return ::connect(fd, reinterpret_cast<const sockaddr*>(&to), sizeof to) == 0;
  }
  static bool send(int fd, std::span<const std::byte> datagram) {
    // With MSG_DONTWAIT a full send buffer fails with EAGAIN instead of blocking; an empty
    // datagram returns 0, which still counts as taken.
    return ::send(fd, datagram.data(), datagram.size(), MSG_NOSIGNAL | MSG_DONTWAIT) >= 0;
  }
  // Read this straight after the connect or send that returned false: a later system call may
  // overwrite errno.
  static int last_error() { return errno; }
};

}  // namespace

Result<std::unique_ptr<UdpSocket>> open_udp_socket(const UdpEndpoint& to) {
  const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return fail(std::system_category().message(errno));
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(to.port);
  // The port is swapped to network order (5005, 0x138D, is stored as bytes 13 8D), but these bytes
  // are copied as they stand, so they must already run first octet first.
  std::memcpy(&address.sin_addr.s_addr, to.address.data(), to.address.size());
  return std::make_unique<BsdUdpSocket<PosixSockets>>(fd, address);
}

std::string describe_socket_error(int code) {
  if (code == ECONNREFUSED) return "nothing listens there (connection refused)";
  return std::system_category().message(code);
}

}  // namespace velodial
