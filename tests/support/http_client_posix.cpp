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
using SteadyClock = std::chrono::steady_clock;

TcpClient::TcpClient(std::uint16_t port) {
  fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd_ < 0) throw std::runtime_error(std::string("socket: ") + std::strerror(errno));
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(port);
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd_, reinterpret_cast<const sockaddr*>(&to), sizeof to) != 0) {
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
    const ssize_t sent = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (sent <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(sent));
  }
  return true;
}

std::optional<std::string> TcpClient::receive(milliseconds timeout, std::size_t max) {
  if (ended_) return std::nullopt;
  pollfd p{fd_, POLLIN, 0};
  if (::poll(&p, 1, static_cast<int>(timeout.count())) <= 0) return std::string();
  std::string text(max, '\0');
  const ssize_t got = ::recv(fd_, text.data(), text.size(), 0);
  if (got <= 0) {
    ended_ = true;
    return std::nullopt;
  }
  text.resize(static_cast<std::size_t>(got));
  return text;
}

TcpClient::Reply TcpClient::read_to_end(milliseconds timeout) {
  Reply reply;
  const auto deadline = SteadyClock::now() + timeout;
  while (SteadyClock::now() < deadline) {
    const auto left = std::chrono::duration_cast<milliseconds>(deadline - SteadyClock::now());
    const std::optional<std::string> got = receive(std::max(left, milliseconds(1)));
    if (!got) {
      reply.closed = true;
      return reply;
    }
    reply.text += *got;
  }
  return reply;
}

bool TcpClient::closed_by_server(milliseconds timeout) {
  const auto deadline = SteadyClock::now() + timeout;
  while (SteadyClock::now() < deadline) {
    if (!receive(milliseconds(20))) return true;
  }
  return false;
}

void TcpClient::shrink_receive_buffer() {
  const int size = 1;  // the system raises it to its least
  ::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
}

HttpAnswer parse_answer(const std::string& text) {
  HttpAnswer answer;
  const std::size_t end = text.find("\r\n\r\n");
  if (text.rfind("HTTP/1.1 ", 0) != 0 || end == std::string::npos) return answer;
  answer.status = std::atoi(text.c_str() + 9);
  answer.head = text.substr(0, end + 2);
  answer.body = text.substr(end + 4);
  return answer;
}

HttpAnswer http_exchange(std::uint16_t port, std::string_view request, milliseconds timeout) {
  TcpClient client(port);
  client.send(request);
  return parse_answer(client.read_to_end(timeout).text);
}

HttpAnswer http_get(std::uint16_t port, std::string_view path) {
  return http_exchange(port, "GET " + std::string(path) + " HTTP/1.1\r\nHost: test\r\n\r\n");
}

EventStream::EventStream(std::uint16_t port, std::string_view path) : client_(port) {
  client_.send("GET " + std::string(path) +
               " HTTP/1.1\r\nHost: test\r\nAccept: text/event-stream\r\n\r\n");
}

int EventStream::status(milliseconds timeout) {
  const auto deadline = SteadyClock::now() + timeout;
  while (!head_done_ && SteadyClock::now() < deadline) {
    const std::optional<std::string> got = client_.receive(milliseconds(20));
    if (!got) break;
    buffer_ += *got;
    const std::size_t end = buffer_.find("\r\n\r\n");
    if (end == std::string::npos) continue;
    status_ = parse_answer(buffer_).status;
    buffer_.erase(0, end + 4);
    head_done_ = true;
  }
  return status_;
}

std::optional<std::string> EventStream::next(milliseconds timeout) {
  const auto deadline = SteadyClock::now() + timeout;
  if (status(timeout) != 200) return std::nullopt;
  while (true) {
    // Comments (": ...") and the retry field are not events.
    std::size_t end;
    while ((end = buffer_.find("\n\n")) != std::string::npos) {
      const std::string event = buffer_.substr(0, end);
      buffer_.erase(0, end + 2);
      if (event.rfind("data: ", 0) == 0) return event.substr(6);
    }
    if (SteadyClock::now() >= deadline) return std::nullopt;
    const std::optional<std::string> got = client_.receive(milliseconds(20));
    if (!got) return std::nullopt;
    buffer_ += *got;
  }
}

}  // namespace velodial::test
