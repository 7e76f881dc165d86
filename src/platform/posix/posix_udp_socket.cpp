// UDP through POSIX sockets.

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>

#include "platform/udp_socket.h"

namespace velodial {
namespace {

class PosixUdpSocket : public UdpSocket {
 public:
  PosixUdpSocket(int fd, const UdpEndpoint& to) : fd_(fd) {
    to_.sin_family = AF_INET;
    to_.sin_port = htons(to.port);
    std::memcpy(&to_.sin_addr.s_addr, to.address.data(), to.address.size());
  }
  ~PosixUdpSocket() override { ::close(fd_); }
  PosixUdpSocket(const PosixUdpSocket&) = delete;
  PosixUdpSocket& operator=(const PosixUdpSocket&) = delete;

  Result<> send(std::span<const std::byte> datagram) override {
    // Connected, the socket hears of a destination where nothing listens.
    // Connecting looks up the route only; while the network is away it
    // fails, and is tried again on the next send.
    if (!connected_) {
      if (::connect(fd_, reinterpret_cast<const sockaddr*>(&to_), sizeof to_) != 0) {
        return fail(errno, describe_socket_error);
      }
      connected_ = true;
    }
    if (::send(fd_, datagram.data(), datagram.size(), MSG_NOSIGNAL | MSG_DONTWAIT) >= 0) return {};
    return fail(errno, describe_socket_error);
  }

 private:
  int fd_;
  sockaddr_in to_{};
  bool connected_ = false;
};

}  // namespace

Result<std::unique_ptr<UdpSocket>> open_udp_socket(const UdpEndpoint& to) {
  const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return fail(std::system_category().message(errno));
  return std::make_unique<PosixUdpSocket>(fd, to);
}

std::string describe_socket_error(int code) {
  if (code == ECONNREFUSED) return "nothing listens there (connection refused)";
  return std::system_category().message(code);
}

}  // namespace velodial
