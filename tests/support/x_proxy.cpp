#include "x_proxy.h"

#include <X11/Xlib.h>
#include <fcntl.h>
#include <sys/poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace velodial::test {
namespace {

constexpr int kFirstDisplay = 150;
constexpr int kLastDisplay = 999;
// File descriptors one message may carry: X passes at most a few at a time.
constexpr std::size_t kMaxFds = 16;
constexpr std::size_t kChunk = 64 * 1024;

[[noreturn]] void fail(const std::string& what) {
  throw std::runtime_error("X proxy: " + what + ": " + std::strerror(errno));
}

std::string unix_path(int display) { return "/tmp/.X11-unix/X" + std::to_string(display); }

int connect_unix(const std::string& path) {
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::strncpy(addr.sun_path, path.c_str(), sizeof(addr.sun_path) - 1);
  if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

// One read of a stream socket with the descriptors that came with it;
// 0 at the end of the stream or on an error.
std::size_t receive(int fd, char* buffer, std::size_t size, std::vector<int>& fds) {
  fds.clear();
  iovec io{buffer, size};
  alignas(cmsghdr) std::array<char, CMSG_SPACE(sizeof(int) * kMaxFds)> control{};
  msghdr message{};
  message.msg_iov = &io;
  message.msg_iovlen = 1;
  message.msg_control = control.data();
  message.msg_controllen = control.size();
  ssize_t got = 0;
  do {
    got = recvmsg(fd, &message, MSG_CMSG_CLOEXEC);
  } while (got < 0 && errno == EINTR);
  if (got <= 0) return 0;
  for (cmsghdr* c = CMSG_FIRSTHDR(&message); c != nullptr; c = CMSG_NXTHDR(&message, c)) {
    if (c->cmsg_level != SOL_SOCKET || c->cmsg_type != SCM_RIGHTS) continue;
    const std::size_t n = (c->cmsg_len - CMSG_LEN(0)) / sizeof(int);
    for (std::size_t i = 0; i < n; ++i) {
      int passed = -1;
      std::memcpy(&passed, CMSG_DATA(c) + i * sizeof(int), sizeof(int));
      fds.push_back(passed);
    }
  }
  return static_cast<std::size_t>(got);
}

// Writes all of `bytes`, the descriptors with the first part; false when the
// other side has gone. The descriptors are ours to close either way.
bool send_all(int fd, const char* bytes, std::size_t size, std::vector<int>& fds) {
  bool ok = true;
  while (size > 0 || !fds.empty()) {
    iovec io{const_cast<char*>(bytes), size};
    alignas(cmsghdr) std::array<char, CMSG_SPACE(sizeof(int) * kMaxFds)> control{};
    msghdr message{};
    message.msg_iov = &io;
    message.msg_iovlen = 1;
    if (!fds.empty()) {
      message.msg_control = control.data();
      message.msg_controllen = CMSG_SPACE(sizeof(int) * fds.size());
      cmsghdr* c = CMSG_FIRSTHDR(&message);
      c->cmsg_level = SOL_SOCKET;
      c->cmsg_type = SCM_RIGHTS;
      c->cmsg_len = CMSG_LEN(sizeof(int) * fds.size());
      std::memcpy(CMSG_DATA(c), fds.data(), sizeof(int) * fds.size());
    }
    const ssize_t sent = sendmsg(fd, &message, MSG_NOSIGNAL);
    if (sent < 0 && errno == EINTR) continue;
    for (int passed : fds) close(passed);
    fds.clear();
    if (sent < 0 || (sent == 0 && size > 0)) {
      ok = false;
      break;
    }
    bytes += sent;
    size -= static_cast<std::size_t>(sent);
  }
  for (int passed : fds) close(passed);
  fds.clear();
  return ok;
}

std::uint32_t read_card(const std::string& bytes, std::size_t at, std::size_t width,
                        bool big_endian) {
  std::uint32_t value = 0;
  for (std::size_t i = 0; i < width; ++i) {
    const auto byte = static_cast<unsigned char>(bytes[at + (big_endian ? i : width - 1 - i)]);
    value = (value << 8) | byte;
  }
  return value;
}

}  // namespace

// Both directions of one program's connection, each read by a thread of its
// own, so that a full socket one way never stalls the other.
struct XProxy::Connection {
  int client = -1;
  int server = -1;
  // The request stream as read so far: the connection set-up comes first,
  // then requests. `header` gathers the first bytes of the next one, which
  // are passed on only once it is known not to be the one to hold.
  bool setup_done = false;
  bool big_endian = false;
  std::string header;
  std::size_t skip = 0;  // bytes of the current request still to pass
  std::thread requests;
  std::thread replies;
};

XProxy::XProxy(const std::string& server) {
  if (server.size() < 2 || server[0] != ':') {
    throw std::runtime_error("X proxy: not a local display: " + server);
  }
  server_path_ = unix_path(std::stoi(server.substr(1)));
  // A display number is taken by its lock file, as X servers take it, so
  // that no server started meanwhile picks the same one.
  for (int n = kFirstDisplay; n <= kLastDisplay && listen_fd_ < 0; ++n) {
    const std::string lock = "/tmp/.X" + std::to_string(n) + "-lock";
    const int fd = open(lock.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0444);
    if (fd < 0) continue;
    const std::string pid =
        std::string(10 - std::to_string(getpid()).size(), ' ') + std::to_string(getpid()) + "\n";
    const bool written = write(fd, pid.data(), pid.size()) == static_cast<ssize_t>(pid.size());
    close(fd);
    const std::string path = unix_path(n);
    unlink(path.c_str());
    const int s = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, path.c_str(), sizeof(addr.sun_path) - 1);
    if (!written || s < 0 || bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0 ||
        listen(s, 16) != 0) {
      if (s >= 0) close(s);
      unlink(lock.c_str());
      continue;
    }
    listen_fd_ = s;
    lock_path_ = lock;
    socket_path_ = path;
    display_ = ":" + std::to_string(n);
  }
  if (listen_fd_ < 0) fail("no free display number");
  if (pipe2(wake_fd_, O_CLOEXEC) != 0) fail("pipe");
  acceptor_ = std::thread([this] { accept_loop(); });
}

XProxy::~XProxy() {
  const char stop = 's';
  if (write(wake_fd_[1], &stop, 1) < 0) {
    // The acceptor still ends when the listening socket is shut down.
  }
  shutdown(listen_fd_, SHUT_RDWR);
  acceptor_.join();
  std::vector<std::unique_ptr<Connection>> connections;
  {
    const std::lock_guard lock(mutex_);
    connections.swap(connections_);
  }
  for (auto& c : connections) {
    shutdown(c->client, SHUT_RDWR);
    shutdown(c->server, SHUT_RDWR);
    c->requests.join();
    c->replies.join();
    close(c->client);
    close(c->server);
  }
  close(listen_fd_);
  close(wake_fd_[0]);
  close(wake_fd_[1]);
  unlink(socket_path_.c_str());
  unlink(lock_path_.c_str());
}

void XProxy::hold_at(Match match, int nth, std::function<void()> action) {
  const std::lock_guard lock(mutex_);
  match_ = std::move(match);
  nth_ = nth;
  matched_ = 0;
  action_ = std::move(action);
}

std::map<XRequest, long> XProxy::counts() const {
  const std::lock_guard lock(mutex_);
  return counts_;
}

void XProxy::accept_loop() {
  for (;;) {
    std::array<pollfd, 2> fds{pollfd{listen_fd_, POLLIN, 0}, pollfd{wake_fd_[0], POLLIN, 0}};
    if (poll(fds.data(), fds.size(), -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (fds[1].revents != 0) return;
    const int client = accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0) {
      if (errno == EINTR || errno == ECONNABORTED) continue;
      return;
    }
    const int server = connect_unix(server_path_);
    if (server < 0) {
      // The server has gone: the program sees its connection refused.
      close(client);
      continue;
    }
    auto c = std::make_unique<Connection>();
    c->client = client;
    c->server = server;
    Connection& ref = *c;
    const std::lock_guard lock(mutex_);
    ref.requests = std::thread([this, &ref] { pass_requests(ref); });
    ref.replies = std::thread([this, &ref] { pass_replies(ref); });
    connections_.push_back(std::move(c));
  }
}

void XProxy::pass_requests(Connection& c) {
  std::vector<char> buffer(kChunk);
  std::vector<int> fds;
  std::string forward;
  for (;;) {
    const std::size_t got = receive(c.client, buffer.data(), buffer.size(), fds);
    if (got == 0) break;
    forward.clear();
    const bool hold = !held_.load() && read_requests(c, buffer.data(), got, forward);
    if (held_.load() && !hold) {
      // Past the held request nothing reaches the server: it is going.
      for (int passed : fds) close(passed);
      fds.clear();
      continue;
    }
    if (!send_all(c.server, forward.data(), forward.size(), fds)) break;
    if (hold) {
      std::function<void()> action;
      {
        const std::lock_guard lock(mutex_);
        action = action_;
      }
      if (action) action();
    }
  }
  shutdown(c.server, SHUT_WR);
}

void XProxy::pass_replies(Connection& c) {
  std::vector<char> buffer(kChunk);
  std::vector<int> fds;
  for (;;) {
    const std::size_t got = receive(c.server, buffer.data(), buffer.size(), fds);
    if (got == 0) break;
    if (!send_all(c.client, buffer.data(), got, fds)) break;
  }
  // The server has gone or closed this connection: so does the program's.
  shutdown(c.client, SHUT_RDWR);
}

bool XProxy::read_requests(Connection& c, const char* bytes, std::size_t size,
                           std::string& forward) {
  std::size_t i = 0;
  while (i < size) {
    if (c.skip > 0) {
      const std::size_t n = std::min(c.skip, size - i);
      forward.append(bytes + i, n);
      c.skip -= n;
      i += n;
      continue;
    }
    // The set-up's fixed part is 12 bytes; a request's header 4, or 8 when
    // its 16-bit length is 0 and a 32-bit one follows (a big request).
    const auto header_size = [&c] {
      if (!c.setup_done) return std::size_t{12};
      const bool big = c.header.size() >= 4 && c.header[2] == 0 && c.header[3] == 0;
      return std::size_t{big ? 8u : 4u};
    };
    if (c.header.size() < header_size()) {
      const std::size_t n = std::min(header_size() - c.header.size(), size - i);
      c.header.append(bytes + i, n);
      i += n;
      if (c.header.size() < header_size()) continue;
    }
    if (!c.setup_done) {
      // The set-up: byte order, versions, then the authorization's name and
      // data, each padded to four bytes.
      c.big_endian = c.header[0] == 'B';
      const std::uint32_t name = read_card(c.header, 6, 2, c.big_endian);
      const std::uint32_t data = read_card(c.header, 8, 2, c.big_endian);
      forward += c.header;
      c.skip = ((name + 3) & ~3u) + ((data + 3) & ~3u);
      c.header.clear();
      c.setup_done = true;
      continue;
    }
    const XRequest request{static_cast<std::uint8_t>(c.header[0]),
                           static_cast<std::uint8_t>(c.header[1])};
    const bool big = c.header.size() == 8;
    const std::uint32_t units =
        big ? read_card(c.header, 4, 4, c.big_endian) : read_card(c.header, 2, 2, c.big_endian);
    {
      const std::lock_guard lock(mutex_);
      if (match_ && match_(request) && ++matched_ == nth_) {
        held_.store(true);
        return true;
      }
      ++counts_[request];
    }
    forward += c.header;
    c.skip = units * 4 > c.header.size() ? units * 4 - c.header.size() : 0;
    c.header.clear();
  }
  return false;
}

std::optional<std::uint8_t> x_extension_opcode(const std::string& display,
                                               const std::string& extension) {
  Display* d = XOpenDisplay(display.c_str());
  if (d == nullptr) return std::nullopt;
  int major = 0;
  int event = 0;
  int error = 0;
  const bool present = XQueryExtension(d, extension.c_str(), &major, &event, &error) != 0;
  XCloseDisplay(d);
  if (!present) return std::nullopt;
  return static_cast<std::uint8_t>(major);
}

}  // namespace velodial::test
