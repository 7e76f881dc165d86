/*
 * Binds a loopback UDP socket on construction and hands back what reaches it as bytes or text.
 * Everything funnels through receive(), which waits with select() before reading: receive_text()
 * converts its result, and drain() repeats it with a zero timeout. A failed startup, socket or
 * bind throws, so a constructed object holds a bound socket until its destructor closes it.
 */
#pragma once

// A UDP socket of the test's own on 127.0.0.1, through Winsock: where the
// datagrams under test arrive.

#include <winsock2.h>
#include <ws2tcpip.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace velodial::win32_test {

class WinsockReceiver {
 public:
  // Bound to `port`, or to one the system picks.
  explicit WinsockReceiver(std::uint16_t port = 0) {
    WSADATA data;
    if (WSAStartup(MAKEWORD(2, 2), &data) != 0) throw std::runtime_error("WSAStartup failed");
    socket_ = ::socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
    if (socket_ == INVALID_SOCKET) throw std::runtime_error("no UDP socket");
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_port = htons(port);
    at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(socket_, reinterpret_cast<const sockaddr*>(&at), sizeof at) != 0) {
      throw std::runtime_error("cannot bind 127.0.0.1:" + std::to_string(port));
    }
    // Port 0 makes bind() choose a free port, so the bound address is read back to learn the real
    // number.
    int length = sizeof at;
    ::getsockname(socket_, reinterpret_cast<sockaddr*>(&at), &length);
    port_ = ntohs(at.sin_port);
  }
  ~WinsockReceiver() {
    closesocket(socket_);
    WSACleanup();
  }
  // A copy would close the same socket twice and unbalance WSAStartup and WSACleanup.
  WinsockReceiver(const WinsockReceiver&) = delete;
  WinsockReceiver& operator=(const WinsockReceiver&) = delete;

  std::uint16_t port() const { return port_; }
  std::string address() const { return "127.0.0.1:" + std::to_string(port_); }

  // The next datagram, waiting up to `timeout`; nothing when none came.
  std::optional<std::vector<std::uint8_t>> receive(std::chrono::milliseconds timeout) {
    fd_set readable;
    FD_ZERO(&readable);
    FD_SET(socket_, &readable);
    // Split into seconds and microseconds: 1500 ms becomes 1 s and 500000 us.
    timeval wait{static_cast<long>(timeout.count() / 1000),
                 static_cast<long>((timeout.count() % 1000) * 1000)};
    // Winsock ignores the first argument. Zero means the time ran out and a negative result an
    // error; both return nothing.
    if (::select(0, &readable, nullptr, nullptr, &wait) <= 0) return std::nullopt;
    // Larger than any UDP payload over IPv4 (65507 bytes), so no datagram is cut short.
    std::vector<std::uint8_t> datagram(65536);
    const int n = ::recv(socket_, reinterpret_cast<char*>(datagram.data()),
                         static_cast<int>(datagram.size()), 0);
    // Zero is not a failure: an empty datagram comes back as an empty vector, distinct from
    // nullopt.
    if (n < 0) return std::nullopt;
    datagram.resize(static_cast<std::size_t>(n));
    return datagram;
  }
  std::optional<std::string> receive_text(std::chrono::milliseconds timeout) {
    const auto datagram = receive(timeout);
    if (!datagram) return std::nullopt;
    return std::string(datagram->begin(), datagram->end());
  }
  // Every datagram waiting now.
  std::vector<std::vector<std::uint8_t>> drain() {
    std::vector<std::vector<std::uint8_t>> all;
    while (auto datagram = receive(std::chrono::milliseconds(0))) all.push_back(*datagram);
    return all;
  }

 private:
  SOCKET socket_ = INVALID_SOCKET;
  std::uint16_t port_ = 0;
};

}  // namespace velodial::win32_test
