// The dashboard server's sockets through POSIX (and Linux's own calls where
// they save a step or tell more).

#include <arpa/inet.h>
#include <fcntl.h>
#include <ifaddrs.h>
#include <linux/sockios.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <pthread.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>

#include "app/dashboard/server_socket.h"

namespace velodial::server_socket {
namespace {

// Socket is wider than a descriptor; each value cast here began as an int from this file's own
// calls, so nothing is lost, and kNone becomes -1.
int fd_of(Socket socket) { return static_cast<int>(socket); }

// EINTR counts as waiting because an interrupted call moved nothing and the connection still
// stands; the caller tries again after its next wait.
bool must_wait(int code) { return code == EAGAIN || code == EWOULDBLOCK || code == EINTR; }

}  // namespace

// POSIX sockets need no set-up, so there is nothing to begin or end here.
void start() {}
void finish() {}

// Any later system call may overwrite errno, so the code has to be read straight after the call
// that failed.
int last_error() { return errno; }

Problem problem_of(int code) {
  switch (code) {
    case EADDRINUSE:
      return Problem::address_in_use;
    case EADDRNOTAVAIL:
      return Problem::not_this_machine;
    // Typically a port below 1024 asked for without the privilege.
    case EACCES:
      return Problem::not_allowed;
    default:
      return Problem::other;
  }
}

std::string describe(int code) { return std::system_category().message(code); }

Socket listen_at(const ListenAddress& where, int backlog) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return kNone;
  // Without SO_REUSEADDR, bind would fail with EADDRINUSE while connections of an earlier run are
  // still in TIME_WAIT.
  const int yes = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(where.port);
  std::memcpy(&address.sin_addr.s_addr, where.address.data(), where.address.size());
  if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(fd, backlog) != 0) {
    // close() may change errno, so the code of the failed bind or listen is kept across it for
    // last_error().
    const int code = errno;
    ::close(fd);
    errno = code;
    return kNone;
  }
  return fd;
}

// Tells the port the system picked when the listener was bound to port 0; 0 here means the
// question failed.
std::uint16_t local_port(Socket listener) {
  sockaddr_in address{};
  socklen_t size = sizeof address;
  if (::getsockname(fd_of(listener), reinterpret_cast<sockaddr*>(&address), &size) != 0) return 0;
  return ntohs(address.sin_port);
}

Socket accept_client(Socket listener) {
  // On Linux an accepted socket does not inherit the listener's non-blocking flag, so both flags
  // are asked for again.
  const int fd = ::accept4(fd_of(listener), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
  if (fd < 0) return kNone;
  const int yes = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
  return fd;
}

void close(Socket& socket) {
  // The leading :: reaches the system's close; the kNone set afterwards makes a second call
  // harmless, where closing the old number again could hit a descriptor since given to something
  // else.
  if (socket >= 0) ::close(fd_of(socket));
  socket = kNone;
}

Transfer send_some(Socket socket, const char* data, std::size_t size) {
  // MSG_NOSIGNAL turns a send to a closed connection into an error; otherwise SIGPIPE would by
  // default end the whole process.
  const ssize_t sent = ::send(fd_of(socket), data, size, MSG_NOSIGNAL | MSG_DONTWAIT);
  if (sent > 0) return {Transfer::Outcome::moved, static_cast<std::size_t>(sent)};
  if (sent < 0 && must_wait(errno)) return {};
  return {Transfer::Outcome::ended, 0};
}

Transfer receive_some(Socket socket, char* buffer, std::size_t size) {
  const ssize_t got = ::recv(fd_of(socket), buffer, size, MSG_DONTWAIT);
  // A result of 0 is the client's orderly end and falls through to ended. A `size` of 0 would give
  // the same result, so callers need room in the buffer.
  if (got > 0) return {Transfer::Outcome::moved, static_cast<std::size_t>(got)};
  if (got < 0 && must_wait(errno)) return {};
  return {Transfer::Outcome::ended, 0};
}

void end_sending(Socket socket) { ::shutdown(fd_of(socket), SHUT_WR); }

std::size_t unsent_bytes(Socket socket) {
  // Sent but not yet acknowledged by the client, or not yet sent at all.
  int queued = 0;
  if (::ioctl(fd_of(socket), SIOCOUTQ, &queued) != 0 || queued < 0) return 0;
  return static_cast<std::size_t>(queued);
}

void limit_send_buffer(Socket socket, int bytes) {
  // Linux doubles it for its own bookkeeping and keeps a least of its own.
  ::setsockopt(fd_of(socket), SOL_SOCKET, SO_SNDBUF, &bytes, sizeof bytes);
}

WakePair open_wake_pair() {
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0) return {};
  // pipe2 puts the reading end first.
  return {ends[0], ends[1]};
}

void wake(Socket write_end) {
  const char byte = 1;
  // A full pipe makes this fail with EAGAIN, which loses nothing: the bytes already in it keep the
  // read end readable.
  [[maybe_unused]] const ssize_t written = ::write(fd_of(write_end), &byte, 1);
}

void drain(Socket read_end) {
  char bytes[64];
  // Many wake-ups collapse into one: 130 waiting bytes go in reads of 64, 64 and 2, and the next
  // read fails with EAGAIN and ends the loop. That needs the non-blocking end open_wake_pair()
  // makes.
  while (::read(fd_of(read_end), bytes, sizeof bytes) > 0) {
  }
}

bool wait(std::vector<Watched>& watched, int timeout_ms) {
  // The server's thread's own, kept from wait to wait.
  static thread_local std::vector<pollfd> polled;
  polled.clear();
  for (const Watched& w : watched) {
    // One entry for each watched socket, in the same order, since the results are matched by index
    // below. poll passes over a negative descriptor, so kNone reports nothing.
    polled.push_back(
        {fd_of(w.socket), static_cast<short>(POLLIN | (w.want_write ? POLLOUT : 0)), 0});
  }
  const int ready = ::poll(polled.data(), polled.size(), timeout_ms);
  // A signal that cuts the wait short is no failure: ready stays -1, every flag below is cleared
  // and the caller sees a wait that found nothing.
  if (ready < 0 && errno != EINTR) return false;
  for (std::size_t i = 0; i < watched.size(); ++i) {
    const short revents = ready > 0 ? polled[i].revents : 0;
    // A hang-up counts as readable so that the next receive_some() meets the end and reports it.
    watched[i].readable = (revents & (POLLIN | POLLHUP)) != 0;
    watched[i].writable = (revents & POLLOUT) != 0;
    watched[i].failed = (revents & (POLLERR | POLLNVAL)) != 0;
  }
  return true;
}

std::vector<std::array<std::uint8_t, 4>> own_addresses() {
  std::vector<std::array<std::uint8_t, 4>> own;
  ifaddrs* list = nullptr;
  if (::getifaddrs(&list) != 0) return own;
  for (const ifaddrs* a = list; a != nullptr; a = a->ifa_next) {
    // An interface without an address has a null ifa_addr, and the list also holds IPv6 and
    // link-level entries.
    if (a->ifa_addr == nullptr || a->ifa_addr->sa_family != AF_INET) continue;
    const auto* in = reinterpret_cast<const sockaddr_in*>(a->ifa_addr);
    std::array<std::uint8_t, 4> address;
    std::memcpy(address.data(), &in->sin_addr.s_addr, address.size());
    own.push_back(address);
  }
  ::freeifaddrs(list);
  return own;
}

// Linux takes at most 15 characters and the closing null; a longer name is refused and the old one
// stays.
void name_this_thread(const char* name) { pthread_setname_np(pthread_self(), name); }

}  // namespace velodial::server_socket
