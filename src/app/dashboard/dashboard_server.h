#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/dashboard_settings.h"
#include "core/settings.h"
#include "core/telemetry.h"

namespace velodial {

// The live dashboard page for phones and tablets: a small read-only web
// server on a thread of its own. It answers GET of three fixed paths: "/"
// the page (built into the program), "/events" the stream of the latest
// state (Server-Sent Events, one event per frame cycle) and "/state" the
// latest state as one JSON object; anything else is refused.
//
// The frame cycle only drops each cycle's sample into a slot (a copy under
// a lock held for nothing else) and never waits for a browser; the text is
// made on the server's thread. Each stream gets the newest state, never a
// backlog. A client that stops reading, or that takes too long to send its
// request, is dropped; a request head larger than a few kilobytes is
// refused; past the streams and connections allowed, a client gets a short
// refusal.
class DashboardServer {
 public:
  struct Limits {
    int streams = 8;                // "/events" clients at once
    int connections = 32;           // all clients at once, streams included
    std::size_t head_bytes = 8192;  // request line and headers together
    double head_timeout_s = 5;      // to send the whole request head
    double stall_timeout_s = 3;     // a client that takes nothing for this long is dropped
    double keepalive_s = 2;         // a comment on a stream without news, so a dead client shows
  };

  // What the server has done, for tests and benchmarks.
  struct Stats {
    int connections = 0;  // open now
    int streams = 0;      // open now
    long served = 0;      // responses begun (page, state, stream)
    long refused = 0;     // 4xx and 503 answers
    long dropped = 0;     // clients ended for stalling or taking too long
    long events = 0;      // events written to streams
  };

  // Off: serves nothing, and publish does nothing.
  DashboardServer();
  // Listens at `where` (port 0: one the system picks). Throws StartupError
  // when it cannot.
  explicit DashboardServer(const ListenAddress& where, Limits limits);
  ~DashboardServer();
  DashboardServer(DashboardServer&&) noexcept;
  DashboardServer& operator=(DashboardServer&&) noexcept;

  bool on() const { return impl_ != nullptr; }
  // The address asked for, with the port it listens on.
  ListenAddress address() const;
  // Where to open the page: the address, or each of this machine's network
  // addresses when it listens on all of them.
  std::vector<std::string> urls() const;
  Stats stats() const;

  // The frame cycle's sample. Never waits and never allocates.
  void publish(const TelemetrySample& sample);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// Reads [Dashboard] of the main settings and, when it asks for the page,
// listens and starts the server's thread. Throws SettingsError naming the
// key for a bad value, an address that is not this machine's or a port that
// is taken.
DashboardServer open_dashboard(const SettingsFile& config);

// The dashboard's JSON object: the telemetry's object with the sample's
// number (counting from 1, for a page to see what it missed) and the rev
// light in front:
//   {"seq":42,"rev_light":true,"time_ms":1234,"cockpit":true,"rpm":6420,...}
class DashboardJson {
 public:
  std::string_view write(std::uint64_t seq, const TelemetrySample& sample);

 private:
  TelemetryJson telemetry_;
  std::string text_;
};

// The page, built into the program.
std::string_view dashboard_page();

}  // namespace velodial
