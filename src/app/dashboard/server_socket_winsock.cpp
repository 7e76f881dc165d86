// The dashboard server's sockets through Winsock.

#include <winsock2.h>
#include <ws2tcpip.h>
// After Winsock, which it needs.
#include <iphlpapi.h>

#include <algorithm>
#include <climits>
#include <cstring>

#include "app/dashboard/server_socket.h"
#include "core/startup_error.h"

namespace velodial::server_socket {
namespace {

SOCKET handle_of(Socket socket) { return static_cast<SOCKET>(socket); }
Socket number_of(SOCKET socket) {
  return socket == INVALID_SOCKET ? kNone : static_cast<Socket>(socket);
}

bool non_blocking(SOCKET socket) {
  u_long yes = 1;
  return ioctlsocket(socket, FIONBIO, &yes) == 0;
}

int chunk(std::size_t size) { return static_cast<int>(std::min<std::size_t>(size, INT_MAX)); }

}  // namespace

void start() {
  WSADATA data;
  if (const int code = WSAStartup(MAKEWORD(2, 2), &data); code != 0) {
    throw StartupError("cannot start the dashboard's server: " + describe(code));
  }
}

void finish() { WSACleanup(); }

int last_error() { return WSAGetLastError(); }

Problem problem_of(int code) {
  switch (code) {
    case WSAEADDRINUSE:
      return Problem::address_in_use;
    case WSAEADDRNOTAVAIL:
      return Problem::not_this_machine;
    case WSAEACCES:
      return Problem::not_allowed;
    default:
      return Problem::other;
  }
}

std::string describe(int code) {
  char* text = nullptr;
  const DWORD length = FormatMessageA(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, static_cast<DWORD>(code), 0, reinterpret_cast<char*>(&text), 0, nullptr);
  std::string words = length > 0 && text != nullptr ? std::string(text, length) : std::string();
  if (text != nullptr) LocalFree(text);
  while (!words.empty() && std::strchr("\r\n .", words.back()) != nullptr) words.pop_back();
  return words.empty() ? "Winsock error " + std::to_string(code) : words;
}

Socket listen_at(const ListenAddress& where, int backlog) {
  // No SO_REUSEADDR: on Windows it would let a second program take a port
  // that one listens on, and a port's lingering connections do not keep a
  // listener from it there anyway.
  const SOCKET s = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  if (s == INVALID_SOCKET) return kNone;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(where.port);
  std::memcpy(&address.sin_addr.s_addr, where.address.data(), where.address.size());
  if (!non_blocking(s) ||
      ::bind(s, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(s, backlog) != 0) {
    const int code = WSAGetLastError();
    closesocket(s);
    WSASetLastError(code);
    return kNone;
  }
  return number_of(s);
}

std::uint16_t local_port(Socket listener) {
  sockaddr_in address{};
  int size = sizeof address;
  if (::getsockname(handle_of(listener), reinterpret_cast<sockaddr*>(&address), &size) != 0) {
    return 0;
  }
  return ntohs(address.sin_port);
}

Socket accept_client(Socket listener) {
  // A socket accepted from a non-blocking listener is non-blocking too.
  const SOCKET s = ::accept(handle_of(listener), nullptr, nullptr);
  if (s == INVALID_SOCKET) return kNone;
  if (!non_blocking(s)) {
    closesocket(s);
    return kNone;
  }
  const BOOL yes = TRUE;
  ::setsockopt(s, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&yes), sizeof yes);
  return number_of(s);
}

void close(Socket& socket) {
  if (socket != kNone) closesocket(handle_of(socket));
  socket = kNone;
}

Transfer send_some(Socket socket, const char* data, std::size_t size) {
  const int sent = ::send(handle_of(socket), data, chunk(size), 0);
  if (sent > 0) return {Transfer::Outcome::moved, static_cast<std::size_t>(sent)};
  if (sent == SOCKET_ERROR && WSAGetLastError() == WSAEWOULDBLOCK) return {};
  return {Transfer::Outcome::ended, 0};
}

Transfer receive_some(Socket socket, char* buffer, std::size_t size) {
  const int got = ::recv(handle_of(socket), buffer, chunk(size), 0);
  if (got > 0) return {Transfer::Outcome::moved, static_cast<std::size_t>(got)};
  if (got == SOCKET_ERROR && WSAGetLastError() == WSAEWOULDBLOCK) return {};
  return {Transfer::Outcome::ended, 0};
}

void end_sending(Socket socket) { ::shutdown(handle_of(socket), SD_SEND); }

// Winsock does not tell how much of what was sent the client has yet to
// take; with a small send buffer, a send that must wait tells it soon.
std::size_t unsent_bytes(Socket) { return 0; }

void limit_send_buffer(Socket socket, int bytes) {
  ::setsockopt(handle_of(socket), SOL_SOCKET, SO_SNDBUF, reinterpret_cast<const char*>(&bytes),
               sizeof bytes);
}

// Winsock waits on sockets only: the pair is two UDP sockets on the loopback
// address, one sending to the other.
WakePair open_wake_pair() {
  SOCKET read_end = ::socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
  SOCKET write_end = ::socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  int size = sizeof address;
  const bool made =
      read_end != INVALID_SOCKET && write_end != INVALID_SOCKET && non_blocking(read_end) &&
      non_blocking(write_end) &&
      ::bind(read_end, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 &&
      ::getsockname(read_end, reinterpret_cast<sockaddr*>(&address), &size) == 0 &&
      ::connect(write_end, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
  if (!made) {
    if (read_end != INVALID_SOCKET) closesocket(read_end);
    if (write_end != INVALID_SOCKET) closesocket(write_end);
    return {};
  }
  return {number_of(read_end), number_of(write_end)};
}

void wake(Socket write_end) {
  const char byte = 1;
  ::send(handle_of(write_end), &byte, 1, 0);
}

void drain(Socket read_end) {
  char bytes[64];
  while (::recv(handle_of(read_end), bytes, sizeof bytes, 0) > 0) {
  }
}

bool wait(std::vector<Watched>& watched, int timeout_ms) {
  // The server's thread's own, kept from wait to wait.
  static thread_local std::vector<WSAPOLLFD> polled;
  polled.clear();
  for (const Watched& w : watched) {
    // WSAPoll refuses flags it does not take as a request (POLLPRI, the
    // error flags).
    polled.push_back(
        {handle_of(w.socket), static_cast<SHORT>(POLLRDNORM | (w.want_write ? POLLWRNORM : 0)), 0});
  }
  const int ready = WSAPoll(polled.data(), static_cast<ULONG>(polled.size()), timeout_ms);
  if (ready == SOCKET_ERROR) return false;
  for (std::size_t i = 0; i < watched.size(); ++i) {
    const SHORT revents = ready > 0 ? polled[i].revents : 0;
    watched[i].readable = (revents & (POLLRDNORM | POLLHUP)) != 0;
    watched[i].writable = (revents & POLLWRNORM) != 0;
    watched[i].failed = (revents & (POLLERR | POLLNVAL)) != 0;
  }
  return true;
}

std::vector<std::array<std::uint8_t, 4>> own_addresses() {
  std::vector<std::array<std::uint8_t, 4>> own;
  std::vector<unsigned char> buffer(16384);
  ULONG size = static_cast<ULONG>(buffer.size());
  constexpr ULONG kFlags = GAA_FLAG_SKIP_ANYCAST | GAA_FLAG_SKIP_MULTICAST |
                           GAA_FLAG_SKIP_DNS_SERVER | GAA_FLAG_SKIP_FRIENDLY_NAME;
  auto* adapters = reinterpret_cast<IP_ADAPTER_ADDRESSES*>(buffer.data());
  ULONG result = GetAdaptersAddresses(AF_INET, kFlags, nullptr, adapters, &size);
  if (result == ERROR_BUFFER_OVERFLOW) {
    buffer.resize(size);
    adapters = reinterpret_cast<IP_ADAPTER_ADDRESSES*>(buffer.data());
    result = GetAdaptersAddresses(AF_INET, kFlags, nullptr, adapters, &size);
  }
  if (result != NO_ERROR) return own;
  for (const IP_ADAPTER_ADDRESSES* a = adapters; a != nullptr; a = a->Next) {
    if (a->OperStatus != IfOperStatusUp) continue;
    for (const IP_ADAPTER_UNICAST_ADDRESS* u = a->FirstUnicastAddress; u != nullptr; u = u->Next) {
      const sockaddr* at = u->Address.lpSockaddr;
      if (at == nullptr || at->sa_family != AF_INET) continue;
      std::array<std::uint8_t, 4> address;
      std::memcpy(address.data(), &reinterpret_cast<const sockaddr_in*>(at)->sin_addr.s_addr,
                  address.size());
      own.push_back(address);
    }
  }
  return own;
}

// The server's thread goes without a name on Windows: the call that gives
// one is not in every Windows this program runs on.
void name_this_thread(const char*) {}

}  // namespace velodial::server_socket
