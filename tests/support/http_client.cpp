// The client's parts that are the same on every system: reading to the end,
// answers split, and the events of a stream.

#include "http_client.h"

#include <algorithm>
#include <cstdlib>

namespace velodial::test {

using std::chrono::milliseconds;
using SteadyClock = std::chrono::steady_clock;

TcpClient::Reply TcpClient::read_to_end(milliseconds timeout) {
  Reply reply;
  const auto deadline = SteadyClock::now() + timeout;
  while (SteadyClock::now() < deadline) {
    const auto left = std::chrono::duration_cast<milliseconds>(deadline - SteadyClock::now());
    // The cast drops fractions, so 0.4 ms left would become 0; the wait is kept at 1 ms or more.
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
    // An empty string means that nothing came within the 20 ms and the connection is still open;
    // only a missing value means its end.
    if (!receive(milliseconds(20))) return true;
  }
  return false;
}

HttpAnswer parse_answer(const std::string& text) {
  HttpAnswer answer;
  const std::size_t end = text.find("\r\n\r\n");
  if (text.rfind("HTTP/1.1 ", 0) != 0 || end == std::string::npos) return answer;
  // The status starts after the nine characters of "HTTP/1.1 ". The head keeps the line end of its
  // last field and the body starts after the blank line: with the blank line's mark found at 21,
  // the head is 23 characters long and the body begins at 25.
  answer.status = std::atoi(text.c_str() + 9);
  answer.head = text.substr(0, end + 2);
  answer.body = text.substr(end + 4);
  return answer;
}

// Returns early only when the server closes; on a connection left open it waits out the timeout
// and parses what has come.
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
  // Once the head has been read, later calls return the stored status at once.
  while (!head_done_ && SteadyClock::now() < deadline) {
    const std::optional<std::string> got = client_.receive(milliseconds(20));
    if (!got) break;
    buffer_ += *got;
    const std::size_t end = buffer_.find("\r\n\r\n");
    if (end == std::string::npos) continue;
    status_ = parse_answer(buffer_).status;
    // Only the head is removed: events that came in the same read stay in the buffer for next().
    buffer_.erase(0, end + 4);
    head_done_ = true;
  }
  return status_;
}

std::optional<std::string> EventStream::next(milliseconds timeout) {
  // Taken before status(), so that waiting for the head uses up the same time: with 1000 ms and a
  // head after 300 ms, 700 ms are left for the event.
  const auto deadline = SteadyClock::now() + timeout;
  if (status(timeout) != 200) return std::nullopt;
  while (true) {
    // Comments (": ...") and the retry field are not events.
    std::size_t end;
    while ((end = buffer_.find("\n\n")) != std::string::npos) {
      const std::string event = buffer_.substr(0, end);
      buffer_.erase(0, end + 2);
      // "data: 42" gives "42"; blocks that start otherwise are dropped and the search goes on.
      if (event.rfind("data: ", 0) == 0) return event.substr(6);
    }
    // Tested after the buffer, so an event already received is returned even when the time is up.
    if (SteadyClock::now() >= deadline) return std::nullopt;
    const std::optional<std::string> got = client_.receive(milliseconds(20));
    if (!got) return std::nullopt;
    buffer_ += *got;
  }
}

}  // namespace velodial::test
