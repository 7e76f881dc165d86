#pragma once

// A raw HTTP client over a TCP connection to 127.0.0.1, for the tests of the
// dashboard's server: requests written byte by byte as a test wants them
// (also wrong ones), answers and Server-Sent Events read as they come.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace velodial::test {

class TcpClient {
 public:
  // Connects to 127.0.0.1:`port`; throws std::runtime_error when it cannot.
  explicit TcpClient(std::uint16_t port);
  ~TcpClient();
  TcpClient(const TcpClient&) = delete;
  TcpClient& operator=(const TcpClient&) = delete;

  // Sends all of `bytes`; false once the server has closed the connection.
  bool send(std::string_view bytes);
  // Reads what has come within `timeout` (up to `max` bytes); nothing once
  // the connection has ended and nothing is left.
  std::optional<std::string> receive(std::chrono::milliseconds timeout, std::size_t max = 65536);
  // Reads until the server closes the connection or the deadline passes;
  // what came, and whether it closed.
  struct Reply {
    std::string text;
    bool closed = false;
  };
  Reply read_to_end(std::chrono::milliseconds timeout);
  // Whether the server has ended the connection (it reads and drops what
  // has come meanwhile).
  bool closed_by_server(std::chrono::milliseconds timeout);
  // A receive buffer as small as the system allows, for a client that is to
  // fall behind soon.
  void shrink_receive_buffer();

 private:
  std::intptr_t fd_ = -1;  // the system's socket
  bool ended_ = false;
};

// An answer, split.
struct HttpAnswer {
  int status = 0;  // 0: none came
  std::string head;
  std::string body;
};
HttpAnswer parse_answer(const std::string& text);

// One request, the whole answer up to the server's close.
HttpAnswer http_exchange(std::uint16_t port, std::string_view request,
                         std::chrono::milliseconds timeout = std::chrono::milliseconds(5000));
HttpAnswer http_get(std::uint16_t port, std::string_view path);

// A stream of Server-Sent Events on its own connection.
class EventStream {
 public:
  explicit EventStream(std::uint16_t port, std::string_view path = "/events");
  // The status of the answer (waiting for its head).
  int status(std::chrono::milliseconds timeout = std::chrono::milliseconds(5000));
  // The data of the next event; nothing at the deadline or at the end.
  std::optional<std::string> next(std::chrono::milliseconds timeout);
  TcpClient& connection() { return client_; }

 private:
  TcpClient client_;
  std::string buffer_;
  int status_ = 0;
  bool head_done_ = false;
};

}  // namespace velodial::test
