#pragma once

// A display of the test's own in front of a real X server: every byte and
// every file descriptor goes through unchanged, both ways, while the requests
// a program sends are read one by one. At the request a test chose, the proxy
// holds it back, passes nothing more to the server and runs the test's action
// (which ends the server): the program is then waiting on, or about to wait
// on, exactly that request when its server goes. A moment that a sleep could
// only hit by chance is hit every time.

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace velodial::test {

// A request as the proxy sees it: its major opcode and the byte after it,
// which is an extension's minor opcode.
struct XRequest {
  std::uint8_t major = 0;
  std::uint8_t minor = 0;
  friend auto operator<=>(const XRequest&, const XRequest&) = default;
};

class XProxy {
 public:
  using Match = std::function<bool(const XRequest&)>;

  // Listens on a free display number of its own for the X server listening
  // on the local display `server` (":N"). Throws std::runtime_error when it
  // cannot.
  explicit XProxy(const std::string& server);
  ~XProxy();
  XProxy(const XProxy&) = delete;
  XProxy& operator=(const XProxy&) = delete;

  // The proxy's display name (":M"), for a program's DISPLAY.
  const std::string& display() const { return display_; }

  // Call before any program connects: the `nth` request, counted from 1 over
  // all connections, that `match` accepts is held back; from then on nothing
  // more reaches the server, and `action` runs once, on the thread that read
  // the request.
  void hold_at(Match match, int nth, std::function<void()> action);
  // Whether the chosen request has been seen and held back.
  bool held() const { return held_.load(); }

  // How many requests of each kind have passed so far, for a failure
  // message that tells what the program did instead.
  std::map<XRequest, long> counts() const;

 private:
  struct Connection;
  void accept_loop();
  void pass_requests(Connection& c);
  void pass_replies(Connection& c);
  // Reads `bytes` of requests; true when one of them is the one to hold, in
  // which case `forward` ends where that request begins.
  bool read_requests(Connection& c, const char* bytes, std::size_t size, std::string& forward);

  std::string server_path_;
  std::string socket_path_;
  std::string lock_path_;
  std::string display_;
  int listen_fd_ = -1;
  int wake_fd_[2] = {-1, -1};

  mutable std::mutex mutex_;
  Match match_;
  int nth_ = 0;
  int matched_ = 0;
  std::function<void()> action_;
  std::map<XRequest, long> counts_;
  std::atomic<bool> held_{false};
  std::vector<std::unique_ptr<Connection>> connections_;
  std::thread acceptor_;
};

// The major opcode the X server on `display` gives an extension, if it has it.
std::optional<std::uint8_t> x_extension_opcode(const std::string& display,
                                               const std::string& extension);

}  // namespace velodial::test
