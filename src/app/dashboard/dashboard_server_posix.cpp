// The dashboard's server through POSIX sockets: one thread that waits on
// every client at once (poll), so that no client can hold a worker.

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

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <mutex>
#include <string_view>
#include <system_error>
#include <thread>

#include "app/dashboard/dashboard_server.h"
#include "core/http_request_head.h"
#include "core/startup_error.h"

namespace velodial {
namespace {

using SteadyClock = std::chrono::steady_clock;

// Every deadline and timestamp in the server is a number of seconds on this steady clock, so a
// change of the wall clock cannot expire or prolong one.
double seconds_since(SteadyClock::time_point start) {
  return std::chrono::duration<double>(SteadyClock::now() - start).count();
}

// Sets the caller's variable to -1, which marks a connection as ended until run() erases it. A
// second call on the same variable does nothing, so it cannot close a number the system has since
// given to another socket.
void close_fd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

// Takes the errno value as an argument, so the caller must read it before another call overwrites
// it. open() also uses this text when the socket itself cannot be made.
std::string bind_problem(int code, const ListenAddress& where) {
  const std::string port = std::to_string(where.port);
  switch (code) {
    case EADDRINUSE:
      return "port " + port + " is taken by another program (address already in use): close " +
             "it or choose another port";
    case EADDRNOTAVAIL:
      return where.host() + " is not an address of this machine: write one of its own, or " +
             "0.0.0.0 for all of them";
    case EACCES:
      return "port " + port + " needs rights Velodial does not have: choose a port above 1023";
    default:
      return "cannot listen on " + where.text() + ": " + std::system_category().message(code);
  }
}

// The fixed answers. Every one ends its connection: a client opens a new one
// for each request, so that nothing but a stream ever waits on one.
std::string answer(int status, std::string_view reason, std::string_view content_type,
                   std::string_view body, std::string_view extra_headers = {}) {
  std::string text = "HTTP/1.1 " + std::to_string(status) + " " + std::string(reason) + "\r\n";
  text += "Content-Type: ";
  text += content_type;
  // Counts the bytes of the body, not its characters, as HTTP requires for UTF-8 text.
  text += "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n";
  text += "Cache-Control: no-store\r\nX-Content-Type-Options: nosniff\r\nConnection: close\r\n";
  // Each extra header must bring its own line end, as "Allow: GET\r\n" does: the next "\r\n" is
  // the empty line that closes the head.
  text += extra_headers;
  text += "\r\n";
  text += body;
  return text;
}

std::string refusal(int status, std::string_view reason, std::string_view why,
                    std::string_view extra_headers = {}) {
  // The newline joins the text before answer() measures it, so Content-Length includes it.
  return answer(status, reason, "text/plain; charset=utf-8", std::string(why) + "\n",
                extra_headers);
}

// There is no Content-Length because a stream has no known end. The empty line closes the HTTP
// head, so the retry line is already the first part of the event stream's body.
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

// Two threads meet here. The publishing thread leaves its newest sample in the slot and wakes the
// server thread through a pipe; the server thread polls, reads requests, writes answers and feeds
// the streams. Only the slot, the stats and the atomics are shared while it runs: connections,
// json and the event text belong to the server thread and have no lock. open() must succeed before
// anything is served.
struct DashboardServer::Impl {
  // Starts in head, then moves once, to answer or to stream. An answer closes itself when its last
  // byte is handed to the system; a stream stays until its client leaves or stalls. An fd of -1
  // means ended, and the entry waits for the end of the pass to be erased.
  struct Connection {
    enum class State { head, answer, stream };
    int fd = -1;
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
  static constexpr int kStreamBytesInFlight = 4096;

  // open() replaces a requested port with the one actually bound. Nothing writes it after the
  // thread starts, so address() and urls() read it without a lock.
  ListenAddress where;
  Limits limits;
  SteadyClock::time_point start = SteadyClock::now();
  int listener = -1;
  int wake_read = -1;
  int wake_write = -1;

  // The slot the frame cycle fills.
  std::mutex slot_mutex;
  TelemetrySample slot;
  // Counts the published samples; 0 means there has been none yet. A difference from event_seq
  // tells the server thread that the slot holds something newer.
  std::uint64_t slot_seq = 0;
  std::atomic<int> streams_open{0};

  std::atomic<bool> stopping{false};
  std::thread thread;

  mutable std::mutex stats_mutex;
  Stats stats;

  // The server thread's own.
  std::vector<Connection> connections;
  std::vector<pollfd> polled;
  DashboardJson json;
  std::string event_text;
  // The number of the sample in event_text. Each stream compares its own seq_sent with it, so one
  // text serves them all and a slow stream simply skips the numbers in between.
  std::uint64_t event_seq = 0;
  bool any_stream_busy = false;

  Impl(const ListenAddress& at, Limits l) : where(at), limits(l) {}
  // The order matters: stopping is set before the wake-up, so the woken thread sees it, and the
  // join comes before the closes, because the thread uses these descriptors until it returns.
  // After a failed open() there is no thread to join, and descriptors not yet opened are still -1.
  ~Impl() {
    stopping = true;
    wake();
    if (thread.joinable()) thread.join();
    for (Connection& c : connections) close_fd(c.fd);
    close_fd(listener);
    close_fd(wake_read);
    close_fd(wake_write);
  }

  void open() {
    // Non-blocking, because accept_clients() calls accept until it fails; a blocking listener
    // would hold the whole thread there once no client is left.
    listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (listener < 0) throw StartupError(bind_problem(errno, where));
    // A Velodial started again at once finds its port free, though the
    // last run's connections linger in the system for a while.
    const int yes = 1;
    ::setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(where.port);
    // The four bytes are copied as they stand, first octet first, which is already network order;
    // only the port needs htons.
    std::memcpy(&address.sin_addr.s_addr, where.address.data(), where.address.size());
    if (::bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener, 16) != 0) {
      throw StartupError(bind_problem(errno, where));
    }
    // Reads the address back for its port: asked for port 0, the system picks a free one, and
    // address() and urls() must show that one.
    socklen_t size = sizeof address;
    ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &size);
    where.port = ntohs(address.sin_port);
    int pipe_ends[2];
    // Both ends are non-blocking: a full pipe must not hold up the publishing thread, and the loop
    // that empties it ends when a read finds nothing.
    if (::pipe2(pipe_ends, O_CLOEXEC | O_NONBLOCK) != 0) {
      throw StartupError("cannot start the dashboard's server: " +
                         std::system_category().message(errno));
    }
    wake_read = pipe_ends[0];
    wake_write = pipe_ends[1];
    // Started last, since run() uses the listener and the pipe without a lock. The thread keeps
    // this Impl's address, so the Impl must stay where it is in memory.
    thread = std::thread([this] { run(); });
  }

  // A full pipe has a wake-up waiting already.
  void wake() const {
    if (wake_write < 0) return;
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = ::write(wake_write, &byte, 1);
  }

  void publish(const TelemetrySample& sample) {
    {
      std::lock_guard lock(slot_mutex);
      slot = sample;
      // Replaces the sample's time with milliseconds since this server was made. The value goes
      // through 64 bits and is then cut to 32, so it wraps to 0 after 4294967296 ms, about 49.7
      // days, instead of overflowing the conversion from double.
      slot.time_ms = static_cast<std::uint32_t>(
          static_cast<std::uint64_t>(seconds_since(start) * 1000.0) & 0xffffffffu);
      ++slot_seq;
    }
    // The count is only a hint, so relaxed order is enough: the sample itself is guarded by the
    // mutex. If a stream opens just as this reads 0, the sample goes out on a later pass, which
    // poll's half-second limit brings.
    if (streams_open.load(std::memory_order_relaxed) > 0) wake();
  }

  // --- the server's thread ---------------------------------------------------

  void count(long Stats::*what) {
    // The caller names the counter by a pointer to member, as in count(&Stats::served). The lock
    // is needed because stats() copies the whole struct from other threads.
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
      // Without a new sample the existing text stays valid. The lock covers only the comparison
      // and the copy; the JSON is made after it, so publish() does not wait for the formatting.
      if (seq == event_seq) return false;
      sample = slot;
    }
    event_seq = seq;
    event_text = "data: ";
    event_text += json.write(seq, sample);
    // The empty line ends the event. The JSON must stay on one line, as the event format would
    // need a new "data:" before each further line.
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
    // Before the first publish the slot holds only default values, so the reply gives just the
    // number 0 rather than showing them as measurements.
    if (seq == 0) return "{\"seq\":0}";
    return std::string(json.write(seq, sample));
  }

  // Sends as much as the system takes and leaves the rest for the next POLLOUT. With 10000 bytes
  // waiting and 6000 taken, out_sent becomes 6000 and the next try offers the last 4000. It may
  // close the connection, so callers in run() check fd again afterwards.
  void send_out(Connection& c, double now_s) {
    while (c.out_sent < c.out.size()) {
      // MSG_NOSIGNAL turns a write to a client that has gone into an error return; without it,
      // SIGPIPE would by default end the whole program.
      const ssize_t sent = ::send(c.fd, c.out.data() + c.out_sent, c.out.size() - c.out_sent,
                                  MSG_NOSIGNAL | MSG_DONTWAIT);
      if (sent > 0) {
        c.out_sent += static_cast<std::size_t>(sent);
        // Any progress restarts the stall clock, so a slow client that keeps taking bytes is not
        // dropped.
        c.waiting_since_s = now_s;
        continue;
      }
      if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return;
      close_fd(c.fd);  // the client has gone
      return;
    }
    c.out.clear();
    c.out_sent = 0;
    if (c.state == Connection::State::answer) {
      // Said all: the client reads the end of the answer, then the close.
      ::shutdown(c.fd, SHUT_WR);
      close_fd(c.fd);
    }
  }

  void queue(Connection& c, std::string_view text, double now_s) {
    // Starts the clock only when nothing was waiting. Text added behind a stalled remainder must
    // not give the client more time.
    if (c.out.empty()) c.waiting_since_s = now_s;
    c.out.append(text);
    send_out(c, now_s);
  }

  void respond(Connection& c, const RequestHead& head, double now_s) {
    // Set before anything is queued, because send_out() closes the connection after the last byte
    // only in this state. It also keeps this connection out of the count of streams below.
    c.state = Connection::State::answer;
    if (head.status != RequestHead::Status::complete) {
      count(&Stats::refused);
      queue(c, refusal(400, "Bad Request", "Not a request this dashboard understands."), now_s);
      return;
    }
    // The path is judged before the method: a POST to an unknown path gets 404, a POST to /state
    // gets 405.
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
    // With a limit of 2 and two streams open, 2 >= 2 refuses the third.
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
    // Must come before the head is queued: still in the answer state, send_out() would close the
    // connection as soon as the head was sent.
    c.state = Connection::State::stream;
    c.last_event_s = now_s;
    c.free_since_s = now_s;
    queue(c, kStreamHead, now_s);
    // The newest state at once, so that a page that comes back after a
    // restart shows values before the next cycle.
    take_newest();
    if (event_seq > 0) {
      queue(c, event_text, now_s);
      // Marks this event as delivered, so serve_stream() does not send the same one again later in
      // this pass.
      c.seq_sent = event_seq;
      count(&Stats::events);
    }
  }

  void read_head(Connection& c, double now_s) {
    char buffer[2048];
    // Cannot wrap below zero: each read takes at most the room left, and a full but incomplete
    // head leaves this state below. With a limit of 8192 and 8000 bytes held, at most 192 more are
    // read.
    const std::size_t room = limits.head_bytes - c.in.size();
    const ssize_t got = ::recv(c.fd, buffer, std::min(room, sizeof buffer), MSG_DONTWAIT);
    if (got == 0) {
      close_fd(c.fd);
      return;
    }
    if (got < 0) {
      if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) close_fd(c.fd);
      return;
    }
    c.in.append(buffer, static_cast<std::size_t>(got));
    // Parses everything gathered so far, since a head may arrive in several pieces.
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
    const ssize_t got = ::recv(c.fd, buffer, sizeof buffer, MSG_DONTWAIT);
    if (got == 0) {
      close_fd(c.fd);
    } else if (got > 0) {
      // Adds up over the connection's whole life, so many small pieces reach the limit just as one
      // large one does. The bytes themselves are discarded.
      c.read_after_head += static_cast<std::size_t>(got);
      if (c.read_after_head > limits.head_bytes) close_fd(c.fd);
    } else if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
      close_fd(c.fd);
    }
  }

  // A stream whose client has not taken what was sent is busy: it gets no
  // new event until it has, and then the newest, so that a slow phone shows
  // the present, not a queue of the past. One busy for too long has stopped
  // reading and is dropped.
  void serve_stream(Connection& c, double now_s) {
    int queued = 0;
    // Asks how many bytes the system still holds for this client. An empty `out` only shows that
    // the system took them, not that the client did. If the question fails, `out` alone decides.
    if (::ioctl(c.fd, SIOCOUTQ, &queued) != 0) queued = 0;
    const bool busy = !c.out.empty() || queued > kStreamBytesInFlight;
    if (busy) {
      any_stream_busy = true;
      // Measured from the last pass that found the stream free, not from the last byte moved, so a
      // client that takes a little now and then but never catches up is dropped too.
      if (now_s - c.free_since_s > limits.stall_timeout_s) {
        count(&Stats::dropped);
        close_fd(c.fd);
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
      // A line that starts with a colon is a comment in an event stream, which the browser
      // ignores. It gives a quiet connection some traffic, and a failed send reveals a client that
      // has gone.
      c.last_event_s = now_s;
      queue(c, ":\n\n", now_s);
    }
  }

  void accept_clients(double now_s) {
    while (true) {
      // Takes every client that is waiting, until accept fails, usually because none is left. The
      // flags are given here because on Linux an accepted socket does not inherit them from the
      // listener.
      const int fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
      if (fd < 0) return;
      // Sends small events at once instead of letting the system hold them back to join them with
      // later ones.
      const int yes = 1;
      ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
      if (static_cast<int>(connections.size()) >= limits.connections) {
        // One try to say why, without waiting for the client.
        count(&Stats::refused);
        const std::string why =
            refusal(503, "Service Unavailable", "Too many clients at once; try again in a moment.");
        [[maybe_unused]] const ssize_t sent =
            ::send(fd, why.data(), why.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        ::close(fd);
        continue;
      }
      Connection c;
      c.fd = fd;
      // Fixed at the accept and not moved by arriving bytes, so a client that sends its head one
      // byte at a time still runs out of time.
      c.head_deadline_s = now_s + limits.head_timeout_s;
      c.waiting_since_s = now_s;
      connections.push_back(std::move(c));
    }
  }

  void run() {
    pthread_setname_np(pthread_self(), "dashboard");
    while (!stopping) {
      const double now_s = seconds_since(start);
      polled.clear();
      // The order is fixed: listener at 0, wake pipe at 1, connection i at i + 2. The connections
      // must therefore keep their places until the results are read; new ones are added and ended
      // ones erased only after that.
      polled.push_back({listener, POLLIN, 0});
      polled.push_back({wake_read, POLLIN, 0});
      // Wakes at least about every half second, even with no client; the deadlines below can only
      // shorten it.
      double next_s = now_s + 0.5;
      for (const Connection& c : connections) {
        short events = POLLIN;
        if (!c.out.empty()) events |= POLLOUT;
        polled.push_back({c.fd, events, 0});
        if (c.state == Connection::State::head) next_s = std::min(next_s, c.head_deadline_s);
        if (!c.out.empty()) next_s = std::min(next_s, c.waiting_since_s + limits.stall_timeout_s);
        if (c.state == Connection::State::stream) {
          next_s = std::min(next_s, c.last_event_s + limits.keepalive_s);
        }
      }
      // A busy stream's queue drains without a word from poll: look again soon.
      if (any_stream_busy) next_s = std::min(next_s, now_s + 0.01);
      // The added millisecond makes up for the cut to whole ones: with 0.4 ms left, poll waits 1
      // ms instead of returning at once, again and again, until the deadline. A deadline already
      // past gives 0, since a negative value would make poll wait without limit.
      const int timeout_ms = std::max(0, static_cast<int>((next_s - now_s) * 1000.0) + 1);
      if (::poll(polled.data(), polled.size(), timeout_ms) < 0 && errno != EINTR) return;
      const double then_s = seconds_since(start);

      // Emptied before take_newest() reads the slot. A publish after this point writes a new byte
      // and ends the next poll at once; in the opposite order its wake-up could be thrown away
      // with its sample unseen.
      if (polled[1].revents & POLLIN) {
        char drain[64];
        while (::read(wake_read, drain, sizeof drain) > 0) {
        }
      }
      for (std::size_t i = 0; i < connections.size(); ++i) {
        Connection& c = connections[i];
        const short revents = polled[i + 2].revents;
        if (c.fd < 0 || revents == 0) continue;
        if (revents & (POLLERR | POLLNVAL)) {
          close_fd(c.fd);
          continue;
        }
        if (revents & POLLOUT) send_out(c, then_s);
        // send_out() may just have finished an answer or met an error, and closed the connection.
        if (c.fd < 0) continue;
        // A hang-up is handled by reading: bytes that are still there come first, then the read
        // returns 0 and closes the connection.
        if (revents & (POLLIN | POLLHUP)) {
          if (c.state == Connection::State::head) {
            read_head(c, then_s);
          } else {
            read_rest(c);
          }
        }
      }
      take_newest();
      // Cleared here and set again by serve_stream(), so it tells the next poll whether a stream
      // was busy in this pass.
      any_stream_busy = false;
      for (Connection& c : connections) {
        if (c.fd < 0) continue;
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
          // One direct try instead of queue(), because the connection is closed at once and does
          // not wait for the client to take it.
          [[maybe_unused]] const ssize_t sent =
              ::send(c.fd, why.data(), why.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
          close_fd(c.fd);
        } else if (stalled) {
          count(&Stats::dropped);
          close_fd(c.fd);
        }
      }
      if (polled[0].revents & POLLIN) accept_clients(then_s);
      // Ended connections go only now, when no loop holds an index or a reference into the vector.
      // The counts follow, so they include only live ones.
      std::erase_if(connections, [](const Connection& c) { return c.fd < 0; });
      update_open_counts();
    }
  }
};

DashboardServer::DashboardServer() = default;
DashboardServer::~DashboardServer() = default;
// Moving hands over the Impl without moving it in memory, so its running thread is undisturbed.
// The server moved from has no Impl, which is why the methods below test impl_ first.
DashboardServer::DashboardServer(DashboardServer&&) noexcept = default;
DashboardServer& DashboardServer::operator=(DashboardServer&&) noexcept = default;

DashboardServer::DashboardServer(const ListenAddress& where, Limits limits)
    : impl_(std::make_unique<Impl>(where, limits)) {
  // If this throws, impl_ is already a complete member and is destroyed, which closes whatever
  // open() had opened.
  impl_->open();
}

bool DashboardServer::available() { return true; }

ListenAddress DashboardServer::address() const { return impl_ ? impl_->where : ListenAddress{}; }

std::vector<std::string> DashboardServer::urls() const {
  std::vector<std::string> urls;
  if (!impl_) return urls;
  const std::string port = std::to_string(impl_->where.port);
  if (!impl_->where.any()) {
    urls.push_back("http://" + impl_->where.host() + ":" + port + "/");
    return urls;
  }
  ifaddrs* list = nullptr;
  if (::getifaddrs(&list) != 0) return urls;
  for (const ifaddrs* a = list; a != nullptr; a = a->ifa_next) {
    // An interface may have no address, and others carry one of another family; only IPv4 matches
    // the listener.
    if (a->ifa_addr == nullptr || a->ifa_addr->sa_family != AF_INET) continue;
    const auto* in = reinterpret_cast<const sockaddr_in*>(a->ifa_addr);
    ListenAddress own;
    std::memcpy(own.address.data(), &in->sin_addr.s_addr, own.address.size());
    // A loopback address would lead another device back to itself, so it is left out when
    // listening on all addresses.
    if (own.loopback()) continue;
    const std::string url = "http://" + own.host() + ":" + port + "/";
    // An address that appears on two interfaces is listed once.
    if (std::find(urls.begin(), urls.end(), url) == urls.end()) urls.push_back(url);
  }
  ::freeifaddrs(list);
  return urls;
}

DashboardServer::Stats DashboardServer::stats() const {
  if (!impl_) return {};
  // Copies all the counters under one lock, so the caller gets a set from a single moment.
  std::lock_guard lock(impl_->stats_mutex);
  return impl_->stats;
}

void DashboardServer::publish(const TelemetrySample& sample) {
  if (impl_) impl_->publish(sample);
}

}  // namespace velodial
