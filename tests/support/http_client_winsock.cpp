// The test client's socket through Winsock.

#include <winsock2.h>
#include <ws2tcpip.h>

#include <stdexcept>

#include "http_client.h"

namespace velodial::test {

using std::chrono::milliseconds;

namespace {

// The header keeps the socket as a plain integer, so it needs no Winsock types; this turns it back
// for each call.
SOCKET handle_of(std::intptr_t fd) { return static_cast<SOCKET>(fd); }

}  // namespace

// Winsock is started for each client and ended with it: the system counts
// its starts.
TcpClient::TcpClient(std::uint16_t port) {
  WSADATA data;
  if (WSAStartup(MAKEWORD(2, 2), &data) != 0) throw std::runtime_error("WSAStartup failed");
  const SOCKET s = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  if (s == INVALID_SOCKET) {
    // Each failure after WSAStartup has to undo it here, since the destructor does not run for a
    // constructor that throws.
    WSACleanup();
    throw std::runtime_error("no TCP socket");
  }
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(port);
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(s, reinterpret_cast<const sockaddr*>(&to), sizeof to) != 0) {
    // Read before the two cleanup calls, which may replace the last error.
    const int code = WSAGetLastError();
    closesocket(s);
    WSACleanup();
    throw std::runtime_error("connect to port " + std::to_string(port) + ": Winsock error " +
                             std::to_string(code));
  }
  fd_ = static_cast<std::intptr_t>(s);
}

TcpClient::~TcpClient() {
  // The socket is closed while Winsock is still started; WSACleanup comes last.
  closesocket(handle_of(fd_));
  WSACleanup();
}

bool TcpClient::send(std::string_view bytes) {
  while (!bytes.empty()) {
    // No flag is needed here: Windows has no SIGPIPE, and a closed connection shows as an error
    // result.
    const int sent = ::send(handle_of(fd_), bytes.data(), static_cast<int>(bytes.size()), 0);
    if (sent <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(sent));
  }
  return true;
}

std::optional<std::string> TcpClient::receive(milliseconds timeout, std::size_t max) {
  if (ended_) return std::nullopt;
  WSAPOLLFD p{handle_of(fd_), POLLRDNORM, 0};
  // A timeout (0) and a failed poll (negative) both give an empty string, which means nothing yet,
  // not the end.
  if (WSAPoll(&p, 1, static_cast<int>(timeout.count())) <= 0) return std::string();
  std::string text(max, '\0');
  const int got = ::recv(handle_of(fd_), text.data(), static_cast<int>(text.size()), 0);
  // 0 is the server's orderly close and a negative result an error; either one ends the connection
  // for all later calls.
  if (got <= 0) {
    ended_ = true;
    return std::nullopt;
  }
  text.resize(static_cast<std::size_t>(got));
  return text;
}

void TcpClient::shrink_receive_buffer() {
  const int size = 1;  // the system raises it to its least
  ::setsockopt(handle_of(fd_), SOL_SOCKET, SO_RCVBUF, reinterpret_cast<const char*>(&size),
               sizeof size);
}

}  // namespace velodial::test
