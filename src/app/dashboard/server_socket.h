#pragma once

// The few calls in which the systems' TCP sockets differ, for the
// dashboard's server: everything the server decides (limits, drops,
// answers) is written once above them. The build chooses the system's file
// (server_socket_posix.cpp, server_socket_winsock.cpp).

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "core/dashboard_settings.h"

namespace velodial::server_socket {

// A socket of the system's (a POSIX descriptor, a Winsock SOCKET) as a
// number; the wake-up's ends are such numbers too.
using Socket = std::intptr_t;
inline constexpr Socket kNone = -1;

// The system's sockets, in use between these two (Winsock counts them).
// start() throws StartupError when the system has none to give.
void start();
void finish();

// The code of the last call that failed, and what it means for a listener.
int last_error();
enum class Problem { address_in_use, not_this_machine, not_allowed, other };
Problem problem_of(int code);
std::string describe(int code);

// A non-blocking TCP socket listening at `where`, or kNone (last_error()
// says why). A listener started again at once finds its port free, though
// the last run's connections linger in the system for a while.
Socket listen_at(const ListenAddress& where, int backlog);
std::uint16_t local_port(Socket listener);
// A client waiting on the listener, non-blocking and with Nagle's delay off;
// kNone when none waits.
Socket accept_client(Socket listener);
void close(Socket& socket);

// What a send or a receive did: moved `bytes` (more than 0), found nothing
// to do yet (the system's buffer full or empty), or found the connection
// ended (closed by the client, or broken).
struct Transfer {
  enum class Outcome { moved, wait, ended };
  Outcome outcome = Outcome::wait;
  std::size_t bytes = 0;
};
Transfer send_some(Socket socket, const char* data, std::size_t size);
Transfer receive_some(Socket socket, char* buffer, std::size_t size);
// After the last byte: the client reads it, then the end.
void end_sending(Socket socket);

// How much the system holds for the client of what was sent, as far as the
// system tells (0 where it does not: there a send that must wait shows it).
std::size_t unsent_bytes(Socket socket);
// The system's send buffer made small, so that a client that takes nothing
// shows soon as a send that must wait.
void limit_send_buffer(Socket socket, int bytes);

// A wake-up for the server's wait from any thread: a byte written to one end
// makes the other readable. Both kNone when the system has none.
struct WakePair {
  Socket read_end = kNone;
  Socket write_end = kNone;
};
WakePair open_wake_pair();
// Never waits: a full pair has a wake-up waiting already.
void wake(Socket write_end);
void drain(Socket read_end);

// Waiting on many sockets at once.
struct Watched {
  Socket socket = kNone;
  bool want_write = false;  // readability is always watched
  // What the wait found.
  bool readable = false;  // data, a client to accept, or the end
  bool writable = false;
  bool failed = false;  // broken or not a socket
};
// Up to `timeout_ms`; false when the wait itself failed.
bool wait(std::vector<Watched>& watched, int timeout_ms);

// This machine's IPv4 addresses, loopback included.
std::vector<std::array<std::uint8_t, 4>> own_addresses();

// The calling thread's name for debuggers, where the system keeps one.
void name_this_thread(const char* name);

}  // namespace velodial::server_socket
