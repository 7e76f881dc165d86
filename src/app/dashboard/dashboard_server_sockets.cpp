// The dashboard's server: one thread that waits on every client at once, so
// that no client can hold a worker. The system's sockets are behind the few
// calls of server_socket.h.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <string_view>
#include <thread>

#include "app/dashboard/dashboard_server.h"
#include "app/dashboard/server_socket.h"
#include "core/http_request_head.h"
#include "core/startup_error.h"

namespace velodial {
namespace {

using SteadyClock = std::chrono::steady_clock;

double seconds_since(SteadyClock::time_point start) {
  return std::chrono::duration<double>(SteadyClock::now() - start).count();
}

namespace net = server_socket;
using net::Socket;
using Outcome = net::Transfer::Outcome;

std::string bind_problem(int code, const ListenAddress& where) {
  const std::string port = std::to_string(where.port);
  switch (net::problem_of(code)) {
    case net::Problem::address_in_use:
      return "port " + port + " is taken by another program (address already in use): close " +
             "it or choose another port";
    case net::Problem::not_this_machine:
      return where.host() + " is not an address of this machine: write one of its own, or " +
             "0.0.0.0 for all of them";
    case net::Problem::not_allowed:
      return "port " + port + " needs rights Velodial does not have: choose a port above 1023";
    case net::Problem::other:
      break;
  }
  return "cannot listen on " + where.text() + ": " + net::describe(code);
}

// The fixed answers. Every one ends its connection: a client opens a new one
// for each request, so that nothing but a stream ever waits on one.
std::string answer(int status, std::string_view reason, std::string_view content_type,
                   std::string_view body, std::string_view extra_headers = {}) {
  std::string text = "HTTP/1.1 " + std::to_string(status) + " " + std::string(reason) + "\r\n";
  text += "Content-Type: ";
  text += content_type;
  text += "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n";
  text += "Cache-Control: no-store\r\nX-Content-Type-Options: nosniff\r\nConnection: close\r\n";
  text += extra_headers;
  text += "\r\n";
  text += body;
  return text;
}

std::string refusal(int status, std::string_view reason, std::string_view why,
                    std::string_view extra_headers = {}) {
  return answer(status, reason, "text/plain; charset=utf-8", std::string(why) + "\n",
                extra_headers);
}

constexpr std::string_view kStreamHead =
    "HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\nCache-Control: no-store\r\n"
    "X-Content-Type-Options: nosniff\r\nConnection: close\r\n\r\n"
    // EventSource tries again a second after a lost connection.
    "retry: 1000\n\n";

// The page loads nothing from anywhere: its script and style are inline, and
// it talks only to this server.
constexpr std::string_view kPageHeaders =
    "Content-Security-Policy: default-src 'none'; script-src 'unsafe-inline'; "
    "style-src 'unsafe-inline'; connect-src 'self'; img-src data:\r\n";

}  // namespace

struct DashboardServer::Impl {
  struct Connection {
    enum class State { head, answer, stream };
    Socket fd = net::kNone;
    State state = State::head;
    std::string in;  // the head so far
    double head_deadline_s = 0;
    std::string out;  // waiting to be sent
    std::size_t out_sent = 0;
    double waiting_since_s = 0;  // when `out` last moved, or was filled
    double last_event_s = 0;
    std::uint64_t seq_sent = 0;
    std::size_t read_after_head = 0;
    double free_since_s = 0;  // when a stream's client last had taken nearly all
  };

  // What a stream's client may leave untaken and still get the next event:
  // a few events' worth, for a network's round trip.
  static constexpr std::size_t kStreamBytesInFlight = 4096;
  // A stream's send buffer in the system: small, so that a client that
  // takes nothing fills it within a second and is dropped a few seconds
  // later, rather than once the system's large default has filled.
  static constexpr int kStreamSendBuffer = 8192;

  ListenAddress where;
  Limits limits;
  SteadyClock::time_point start = SteadyClock::now();
  bool sockets_started = false;
  Socket listener = net::kNone;
  net::WakePair wake_pair;

  // The slot the frame cycle fills.
  std::mutex slot_mutex;
  TelemetrySample slot;
  std::uint64_t slot_seq = 0;
  std::atomic<int> streams_open{0};

  std::atomic<bool> stopping{false};
  std::thread thread;

  mutable std::mutex stats_mutex;
  Stats stats;

  // The server thread's own.
  std::vector<Connection> connections;
  std::vector<net::Watched> watched;
  DashboardJson json;
  std::string event_text;
  std::uint64_t event_seq = 0;
  bool any_stream_busy = false;

  Impl(const ListenAddress& at, Limits l) : where(at), limits(l) {}
  ~Impl() {
    stopping = true;
    wake();
    if (thread.joinable()) thread.join();
    for (Connection& c : connections) net::close(c.fd);
    net::close(listener);
    net::close(wake_pair.read_end);
    net::close(wake_pair.write_end);
    if (sockets_started) net::finish();
  }

  void open() {
    net::start();
    sockets_started = true;
    listener = net::listen_at(where, 16);
    if (listener == net::kNone) throw StartupError(bind_problem(net::last_error(), where));
    where.port = net::local_port(listener);
    wake_pair = net::open_wake_pair();
    if (wake_pair.read_end == net::kNone) {
      throw StartupError("cannot start the dashboard's server: " +
                         net::describe(net::last_error()));
    }
    thread = std::thread([this] { run(); });
  }

  void wake() const {
    if (wake_pair.write_end != net::kNone) net::wake(wake_pair.write_end);
  }

  void publish(const TelemetrySample& sample) {
    {
      std::lock_guard lock(slot_mutex);
      slot = sample;
      slot.time_ms = static_cast<std::uint32_t>(
          static_cast<std::uint64_t>(seconds_since(start) * 1000.0) & 0xffffffffu);
      ++slot_seq;
    }
    if (streams_open.load(std::memory_order_relaxed) > 0) wake();
  }

  // --- the server's thread ---------------------------------------------------

  void count(long Stats::*what) {
    std::lock_guard lock(stats_mutex);
    ++(stats.*what);
  }

  void update_open_counts() {
    int streams = 0;
    for (const Connection& c : connections) streams += c.state == Connection::State::stream;
    streams_open = streams;
    std::lock_guard lock(stats_mutex);
    stats.connections = static_cast<int>(connections.size());
    stats.streams = streams;
  }

  // The newest sample as the text of an event, made once for every stream.
  bool take_newest() {
    TelemetrySample sample;
    std::uint64_t seq = 0;
    {
      std::lock_guard lock(slot_mutex);
      seq = slot_seq;
      if (seq == event_seq) return false;
      sample = slot;
    }
    event_seq = seq;
    event_text = "data: ";
    event_text += json.write(seq, sample);
    event_text += "\n\n";
    return true;
  }

  std::string state_json() {
    TelemetrySample sample;
    std::uint64_t seq = 0;
    {
      std::lock_guard lock(slot_mutex);
      seq = slot_seq;
      sample = slot;
    }
    if (seq == 0) return "{\"seq\":0}";
    return std::string(json.write(seq, sample));
  }

  void send_out(Connection& c, double now_s) {
    while (c.out_sent < c.out.size()) {
      const net::Transfer sent =
          net::send_some(c.fd, c.out.data() + c.out_sent, c.out.size() - c.out_sent);
      if (sent.outcome == Outcome::moved) {
        c.out_sent += sent.bytes;
        c.waiting_since_s = now_s;
        continue;
      }
      if (sent.outcome == Outcome::wait) return;
      net::close(c.fd);  // the client has gone
      return;
    }
    c.out.clear();
    c.out_sent = 0;
    if (c.state == Connection::State::answer) {
      // Said all: the client reads the end of the answer, then the close.
      net::end_sending(c.fd);
      net::close(c.fd);
    }
  }

  void queue(Connection& c, std::string_view text, double now_s) {
    if (c.out.empty()) c.waiting_since_s = now_s;
    c.out.append(text);
    send_out(c, now_s);
  }

  void respond(Connection& c, const RequestHead& head, double now_s) {
    c.state = Connection::State::answer;
    if (head.status != RequestHead::Status::complete) {
      count(&Stats::refused);
      queue(c, refusal(400, "Bad Request", "Not a request this dashboard understands."), now_s);
      return;
    }
    const bool known = head.path == "/" || head.path == "/events" || head.path == "/state";
    if (!known) {
      count(&Stats::refused);
      queue(c, refusal(404, "Not Found", "Nothing here: the dashboard is at /."), now_s);
      return;
    }
    if (head.method != "GET") {
      count(&Stats::refused);
      queue(c,
            refusal(405, "Method Not Allowed", "The dashboard only shows; it takes nothing.",
                    "Allow: GET\r\n"),
            now_s);
      return;
    }
    if (head.path == "/") {
      count(&Stats::served);
      queue(c, answer(200, "OK", "text/html; charset=utf-8", dashboard_page(), kPageHeaders),
            now_s);
      return;
    }
    if (head.path == "/state") {
      count(&Stats::served);
      queue(c, answer(200, "OK", "application/json", state_json()), now_s);
      return;
    }
    int streams = 0;
    for (const Connection& other : connections) streams += other.state == Connection::State::stream;
    if (streams >= limits.streams) {
      count(&Stats::refused);
      queue(c,
            refusal(503, "Service Unavailable",
                    "Too many dashboards are open at once (" + std::to_string(limits.streams) +
                        "): close one, then reload this page.",
                    "Retry-After: 5\r\n"),
            now_s);
      return;
    }
    count(&Stats::served);
    c.state = Connection::State::stream;
    net::limit_send_buffer(c.fd, kStreamSendBuffer);
    c.last_event_s = now_s;
    c.free_since_s = now_s;
    queue(c, kStreamHead, now_s);
    // The newest state at once, so that a page that comes back after a
    // restart shows values before the next cycle.
    take_newest();
    if (event_seq > 0) {
      queue(c, event_text, now_s);
      c.seq_sent = event_seq;
      count(&Stats::events);
    }
  }

  void read_head(Connection& c, double now_s) {
    char buffer[2048];
    const std::size_t room = limits.head_bytes - c.in.size();
    const net::Transfer got = net::receive_some(c.fd, buffer, std::min(room, sizeof buffer));
    if (got.outcome == Outcome::ended) net::close(c.fd);
    if (got.outcome != Outcome::moved) return;
    c.in.append(buffer, got.bytes);
    const RequestHead head = read_request_head(c.in);
    if (head.status == RequestHead::Status::incomplete) {
      if (c.in.size() >= limits.head_bytes) {
        count(&Stats::refused);
        c.state = Connection::State::answer;
        queue(c,
              refusal(431, "Request Header Fields Too Large",
                      "The request is larger than this dashboard reads."),
              now_s);
      }
      return;
    }
    respond(c, head, now_s);
  }

  // After its head a client has nothing to say; it is read only to see it
  // close, and one that keeps talking is ended.
  void read_rest(Connection& c) {
    char buffer[1024];
    const net::Transfer got = net::receive_some(c.fd, buffer, sizeof buffer);
    if (got.outcome == Outcome::ended) {
      net::close(c.fd);
    } else if (got.outcome == Outcome::moved) {
      c.read_after_head += got.bytes;
      if (c.read_after_head > limits.head_bytes) net::close(c.fd);
    }
  }

  // A stream whose client has not taken what was sent is busy: it gets no
  // new event until it has, and then the newest, so that a slow phone shows
  // the present, not a queue of the past. One busy for too long has stopped
  // reading and is dropped.
  void serve_stream(Connection& c, double now_s) {
    const bool busy = !c.out.empty() || net::unsent_bytes(c.fd) > kStreamBytesInFlight;
    if (busy) {
      any_stream_busy = true;
      if (now_s - c.free_since_s > limits.stall_timeout_s) {
        count(&Stats::dropped);
        net::close(c.fd);
      }
      return;
    }
    c.free_since_s = now_s;
    if (event_seq > 0 && c.seq_sent != event_seq) {
      c.seq_sent = event_seq;
      c.last_event_s = now_s;
      queue(c, event_text, now_s);
      count(&Stats::events);
    } else if (now_s - c.last_event_s >= limits.keepalive_s) {
      c.last_event_s = now_s;
      queue(c, ":\n\n", now_s);
    }
  }

  void accept_clients(double now_s) {
    while (true) {
      Socket fd = net::accept_client(listener);
      if (fd == net::kNone) return;
      if (static_cast<int>(connections.size()) >= limits.connections) {
        // One try to say why, without waiting for the client.
        count(&Stats::refused);
        const std::string why =
            refusal(503, "Service Unavailable", "Too many clients at once; try again in a moment.");
        net::send_some(fd, why.data(), why.size());
        net::close(fd);
        continue;
      }
      Connection c;
      c.fd = fd;
      c.head_deadline_s = now_s + limits.head_timeout_s;
      c.waiting_since_s = now_s;
      connections.push_back(std::move(c));
    }
  }

  void run() {
    net::name_this_thread("dashboard");
    while (!stopping) {
      const double now_s = seconds_since(start);
      watched.clear();
      watched.push_back({.socket = listener});
      watched.push_back({.socket = wake_pair.read_end});
      double next_s = now_s + 0.5;
      for (const Connection& c : connections) {
        watched.push_back({.socket = c.fd, .want_write = !c.out.empty()});
        if (c.state == Connection::State::head) next_s = std::min(next_s, c.head_deadline_s);
        if (!c.out.empty()) next_s = std::min(next_s, c.waiting_since_s + limits.stall_timeout_s);
        if (c.state == Connection::State::stream) {
          next_s = std::min(next_s, c.last_event_s + limits.keepalive_s);
        }
      }
      // A busy stream's queue drains without a word from poll: look again soon.
      if (any_stream_busy) next_s = std::min(next_s, now_s + 0.01);
      const int timeout_ms = std::max(0, static_cast<int>((next_s - now_s) * 1000.0) + 1);
      if (!net::wait(watched, timeout_ms)) return;
      const double then_s = seconds_since(start);

      if (watched[1].readable) net::drain(wake_pair.read_end);
      for (std::size_t i = 0; i < connections.size(); ++i) {
        Connection& c = connections[i];
        const net::Watched& found = watched[i + 2];
        if (c.fd == net::kNone) continue;
        if (found.failed) {
          net::close(c.fd);
          continue;
        }
        if (found.writable) send_out(c, then_s);
        if (c.fd == net::kNone) continue;
        if (found.readable) {
          if (c.state == Connection::State::head) {
            read_head(c, then_s);
          } else {
            read_rest(c);
          }
        }
      }
      take_newest();
      any_stream_busy = false;
      for (Connection& c : connections) {
        if (c.fd == net::kNone) continue;
        if (c.state == Connection::State::stream) {
          serve_stream(c, then_s);
          continue;
        }
        const bool head_late = c.state == Connection::State::head && then_s > c.head_deadline_s;
        const bool stalled = !c.out.empty() && then_s - c.waiting_since_s > limits.stall_timeout_s;
        if (head_late) {
          count(&Stats::dropped);
          const std::string why =
              refusal(408, "Request Timeout", "The request took too long to arrive.");
          net::send_some(c.fd, why.data(), why.size());
          net::close(c.fd);
        } else if (stalled) {
          count(&Stats::dropped);
          net::close(c.fd);
        }
      }
      if (watched[0].readable) accept_clients(then_s);
      std::erase_if(connections, [](const Connection& c) { return c.fd == net::kNone; });
      update_open_counts();
    }
  }
};

DashboardServer::DashboardServer() = default;
DashboardServer::~DashboardServer() = default;
DashboardServer::DashboardServer(DashboardServer&&) noexcept = default;
DashboardServer& DashboardServer::operator=(DashboardServer&&) noexcept = default;

DashboardServer::DashboardServer(const ListenAddress& where, Limits limits)
    : impl_(std::make_unique<Impl>(where, limits)) {
  impl_->open();
}

ListenAddress DashboardServer::address() const { return impl_ ? impl_->where : ListenAddress{}; }

std::vector<std::string> DashboardServer::urls() const {
  std::vector<std::string> urls;
  if (!impl_) return urls;
  const std::string port = std::to_string(impl_->where.port);
  if (!impl_->where.any()) {
    urls.push_back("http://" + impl_->where.host() + ":" + port + "/");
    return urls;
  }
  for (const std::array<std::uint8_t, 4>& address : net::own_addresses()) {
    ListenAddress own;
    own.address = address;
    if (own.loopback()) continue;
    const std::string url = "http://" + own.host() + ":" + port + "/";
    if (std::find(urls.begin(), urls.end(), url) == urls.end()) urls.push_back(url);
  }
  return urls;
}

DashboardServer::Stats DashboardServer::stats() const {
  if (!impl_) return {};
  std::lock_guard lock(impl_->stats_mutex);
  return impl_->stats;
}

void DashboardServer::publish(const TelemetrySample& sample) {
  if (impl_) impl_->publish(sample);
}

}  // namespace velodial
