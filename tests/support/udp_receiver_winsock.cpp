/*
 * Receives datagrams through Winsock sockets bound to the loopback address. bound_socket starts
 * Winsock and binds the socket, receive() waits for it with select, and close_socket undoes both
 * steps. Each successful WSAStartup is matched by one WSACleanup, on the failure paths too.
 */
#include <winsock2.h>
#include <ws2tcpip.h>

#include <stdexcept>

#include "udp_receiver.h"

namespace velodial::test {
namespace {

// Winsock is started for each socket and ended with it: the system counts
// its starts.
SOCKET bound_socket(std::uint16_t port, std::uint16_t& bound_port) {
  WSADATA data;
  if (WSAStartup(MAKEWORD(2, 2), &data) != 0) throw std::runtime_error("WSAStartup failed");
  const SOCKET s = ::socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
  if (s == INVALID_SOCKET) {
    WSACleanup();
    throw std::runtime_error("no UDP socket");
  }
  sockaddr_in at{};
  at.sin_family = AF_INET;
  at.sin_port = htons(port);
  at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(s, reinterpret_cast<const sockaddr*>(&at), sizeof at) != 0) {
    // The destructor does not run when the constructor throws, so the socket and the Winsock start
    // are given back here.
    closesocket(s);
    WSACleanup();
    throw std::runtime_error("cannot bind 127.0.0.1:" + std::to_string(port));
  }
  int length = sizeof at;
  ::getsockname(s, reinterpret_cast<sockaddr*>(&at), &length);
  bound_port = ntohs(at.sin_port);
  return s;
}

void close_socket(SOCKET s) {
  // The socket goes first: once the last start is ended, Winsock no longer serves calls on it.
  closesocket(s);
  WSACleanup();
}

}  // namespace

UdpReceiver::UdpReceiver() : UdpReceiver(0) {}

// bound_socket writes port_ while socket_ is being initialized, so port_ has to be declared first.
UdpReceiver::UdpReceiver(std::uint16_t port) : port_(0), socket_(bound_socket(port, port_)) {}

UdpReceiver::~UdpReceiver() { close_socket(static_cast<SOCKET>(socket_)); }

std::optional<std::vector<std::uint8_t>> UdpReceiver::receive(std::chrono::milliseconds timeout) {
  const SOCKET s = static_cast<SOCKET>(socket_);
  fd_set readable;
  FD_ZERO(&readable);
  FD_SET(s, &readable);
  // timeval takes seconds and microseconds: 1500 ms becomes 1 and 500000.
  timeval wait{static_cast<long>(timeout.count() / 1000),
               static_cast<long>((timeout.count() % 1000) * 1000)};
  // Winsock ignores the first argument. Zero means the time ran out and a negative result an
  // error; both give nothing.
  if (::select(0, &readable, nullptr, nullptr, &wait) <= 0) return std::nullopt;
  std::vector<std::uint8_t> datagram(65536);
  const int n =
      ::recv(s, reinterpret_cast<char*>(datagram.data()), static_cast<int>(datagram.size()), 0);
  if (n < 0) return std::nullopt;
  // A datagram of zero bytes becomes an empty vector, which differs from nothing received.
  datagram.resize(static_cast<std::size_t>(n));
  return datagram;
}

std::uint16_t unused_udp_port() {
  std::uint16_t port = 0;
  close_socket(bound_socket(0, port));
  return port;
}

}  // namespace velodial::test
