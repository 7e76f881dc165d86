// UDP through Winsock.

#include <winsock2.h>
#include <ws2tcpip.h>

#include <cstring>

#include "platform/bsd_udp_socket.h"

namespace velodial {
namespace {

// Turns a Windows or Winsock error code into one line of text fit to stand inside a longer
// message. Where the system has no text for the code, the number itself is given, so the result is
// never empty.
std::string system_message(int error) {
  char* text = nullptr;
  // With FORMAT_MESSAGE_ALLOCATE_BUFFER the function allocates the text and writes its address
  // into `text`, hence the cast of a pointer to the pointer; LocalFree then gives it back.
  const DWORD length = FormatMessageA(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, static_cast<DWORD>(error), 0, reinterpret_cast<char*>(&text), 0, nullptr);
  std::string message = length > 0 && text != nullptr ? std::string(text, length) : std::string();
  if (text != nullptr) LocalFree(text);
  while (!message.empty() && (message.back() == '\n' || message.back() == '\r' ||
                              message.back() == ' ' || message.back() == '.')) {
    message.pop_back();
  }
  if (message.empty()) message = "Winsock error " + std::to_string(error);
  return message;
}

struct Winsock {
  using Handle = SOCKET;
  using Address = sockaddr_in;
  static void close(SOCKET s) {
    // WSACleanup comes last, as closesocket still needs Winsock running. It undoes one WSAStartup
    // only, so other open sockets keep working.
    closesocket(s);
    WSACleanup();  // the socket's own start of Winsock
  }
  static bool connect(SOCKET s, const sockaddr_in& to) {
    return ::connect(s, reinterpret_cast<const sockaddr*>(&to), sizeof to) == 0;
  }
  static bool send(SOCKET s, std::span<const std::byte> datagram) {
    // Only SOCKET_ERROR means failure: an empty datagram returns 0 and counts as sent.
    return ::send(s, reinterpret_cast<const char*>(datagram.data()),
                  static_cast<int>(datagram.size()), 0) != SOCKET_ERROR;
  }
  static int last_error() { return WSAGetLastError(); }
};

}  // namespace

Result<std::unique_ptr<UdpSocket>> open_udp_socket(const UdpEndpoint& to) {
  WSADATA data;
  // WSAStartup returns its error itself; WSAGetLastError cannot be asked before Winsock has
  // started.
  if (const int error = WSAStartup(MAKEWORD(2, 2), &data); error != 0) {
    return fail(system_message(error));
  }
  const SOCKET s = ::socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
  if (s == INVALID_SOCKET) {
    // Read before the clean-up calls, which may replace the thread's last error.
    const int error = WSAGetLastError();
    WSACleanup();
    return fail(system_message(error));
  }
  // A send never waits for room in the system's buffers: the datagram is
  // dropped instead.
  u_long non_blocking = 1;
  if (ioctlsocket(s, FIONBIO, &non_blocking) != 0) {
    const int error = WSAGetLastError();
    closesocket(s);
    WSACleanup();
    return fail(system_message(error));
  }
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(to.port);
  // Copied without the byte swap the port gets, so `to.address` must already be in network order.
  std::memcpy(&address.sin_addr.s_addr, to.address.data(), to.address.size());
  return std::make_unique<BsdUdpSocket<Winsock>>(s, address);
}

std::string describe_socket_error(int code) {
  // Windows tells of a port where nothing listens as a reset connection.
  if (code == WSAECONNREFUSED || code == WSAECONNRESET) {
    return "nothing listens there (connection refused)";
  }
  return system_message(code);
}

}  // namespace velodial
