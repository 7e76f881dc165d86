// The test client's socket through POSIX.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "http_client.h"

namespace velodial::test {

using std::chrono::milliseconds;

TcpClient::TcpClient(std::uint16_t port) {
  fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd_ < 0) throw std::runtime_error(std::string("socket: ") + std::strerror(errno));
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(port);
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd_, reinterpret_cast<const sockaddr*>(&to), sizeof to) != 0) {
    // The reason is saved first, because close may change errno. The socket has to be closed here,
    // as a constructor that throws gets no destructor call.
    const std::string why = std::strerror(errno);
    ::close(fd_);
    throw std::runtime_error("connect to port " + std::to_string(port) + ": " + why);
  }
}

TcpClient::~TcpClient() {
  if (fd_ >= 0) ::close(fd_);
}

bool TcpClient::send(std::string_view bytes) {
  while (!bytes.empty()) {
    // The system may take only part of the bytes, so the loop goes on with the rest. MSG_NOSIGNAL
    // turns a write to a closed connection into an error, where SIGPIPE would end the test
    // program.
    const ssize_t sent = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (sent <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(sent));
  }
  return true;
}

std::optional<std::string> TcpClient::receive(milliseconds timeout, std::size_t max) {
  if (ended_) return std::nullopt;
  pollfd p{static_cast<int>(fd_), POLLIN, 0};
  // No data in time gives an empty string, which callers must keep apart from the missing value
  // that marks the end.
  if (::poll(&p, 1, static_cast<int>(timeout.count())) <= 0) return std::string();
  std::string text(max, '\0');
  const ssize_t got = ::recv(fd_, text.data(), text.size(), 0);
  // Both an orderly close (0) and an error such as a reset count as the end, and ended_ makes that
  // final for later calls.
  if (got <= 0) {
    ended_ = true;
    return std::nullopt;
  }
  text.resize(static_cast<std::size_t>(got));
  return text;
}

void TcpClient::shrink_receive_buffer() {
  const int size = 1;  // the system raises it to its least
  ::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
}

}  // namespace velodial::test
