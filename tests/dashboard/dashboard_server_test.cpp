// The dashboard's server over real sockets on 127.0.0.1: its few fixed
// paths and what it refuses, the newest state to every stream, the limits on
// streams and connections, and clients that stall or never finish their
// request, which are dropped while the others go on being served.

#include "app/dashboard/dashboard_server.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "allocation_counter.h"
#include "http_client.h"
#include "poll.h"
#include "settings_error.h"

namespace velodial {
namespace {

using std::chrono::milliseconds;
using test::EventStream;
using test::http_exchange;
using test::http_get;
using test::poll_until;
using test::TcpClient;

constexpr ListenAddress kAnyFreePort{{127, 0, 0, 1}, 0};

// Short limits, so that the drops happen within a test's patience.
DashboardServer::Limits quick_limits() {
  DashboardServer::Limits limits;
  limits.streams = 3;
  limits.connections = 8;
  limits.head_bytes = 2048;
  limits.head_timeout_s = 0.5;
  limits.stall_timeout_s = 0.5;
  limits.keepalive_s = 0.2;
  return limits;
}

TelemetrySample cockpit(int rpm, int gear) {
  TelemetrySample s;
  s.cockpit_in_view = true;
  s.readings = DashboardReadings{.rpm = rpm,
                                 .boost = 52,
                                 .temp = 181,
                                 .fuel = 32.75,
                                 .mph = 187,
                                 .gear = gear,
                                 .f_rollbar = 2,
                                 .r_rollbar = 5,
                                 .brake = 4,
                                 .boost_knob = 7};
  s.cur_boost = 51.5;
  s.rev_light = rpm > 9000;
  return s;
}

// A number in a JSON object, as text.
std::string member(const std::string& json, const std::string& key) {
  const std::string name = "\"" + key + "\":";
  const std::size_t at = json.find(name);
  if (at == std::string::npos) return "(none)";
  const std::size_t start = at + name.size();
  return json.substr(start, json.find_first_of(",}", start) - start);
}

std::string header(const test::HttpAnswer& a, const std::string& name) {
  const std::size_t at = a.head.find("\r\n" + name + ": ");
  if (at == std::string::npos) return "(none)";
  const std::size_t start = at + name.size() + 4;
  return a.head.substr(start, a.head.find("\r\n", start) - start);
}

class DashboardServerTest : public ::testing::Test {
 protected:
  DashboardServer server_{kAnyFreePort, quick_limits()};
  std::uint16_t port() const { return server_.address().port; }
};

TEST_F(DashboardServerTest, AnswersItsFixedPathsAndRefusesEverythingElse) {
  const struct {
    std::string request;
    int status;
    const char* content_type;
    const char* body_holds;
  } cases[] = {
      {"GET / HTTP/1.1\r\nHost: a\r\n\r\n", 200, "text/html; charset=utf-8", "<title>Velodial"},
      {"GET /?from=phone HTTP/1.1\r\n\r\n", 200, "text/html; charset=utf-8", "EventSource"},
      {"GET /state HTTP/1.0\r\n\r\n", 200, "application/json", "{\"seq\":0}"},
      {"GET /index.html HTTP/1.1\r\n\r\n", 404, "text/plain; charset=utf-8", "Nothing here"},
      {"GET /../../etc/passwd HTTP/1.1\r\n\r\n", 404, "text/plain; charset=utf-8", "Nothing here"},
      {"GET /config/velodial.ini HTTP/1.1\r\n\r\n", 404, "text/plain; charset=utf-8", "Nothing"},
      {"POST / HTTP/1.1\r\nContent-Length: 4\r\n\r\nstop", 405, "text/plain; charset=utf-8",
       "takes nothing"},
      {"PUT /state HTTP/1.1\r\n\r\n", 405, "text/plain; charset=utf-8", "takes nothing"},
      {"DELETE /events HTTP/1.1\r\n\r\n", 405, "text/plain; charset=utf-8", "takes nothing"},
      {"HELLO\r\n\r\n", 400, "text/plain; charset=utf-8", "Not a request"},
      {"GET / HTTP/1.1\r\nX: " + std::string(4000, 'a') + "\r\n\r\n", 431,
       "text/plain; charset=utf-8", "larger than"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.request.substr(0, 60));
    const test::HttpAnswer a = http_exchange(port(), c.request);
    EXPECT_EQ(a.status, c.status);
    EXPECT_EQ(header(a, "Content-Type"), c.content_type);
    EXPECT_EQ(header(a, "Connection"), "close");
    EXPECT_EQ(header(a, "Content-Length"), std::to_string(a.body.size()));
    EXPECT_NE(a.body.find(c.body_holds), std::string::npos) << a.body;
    if (c.status == 405) {
      EXPECT_EQ(header(a, "Allow"), "GET");
    }
  }
  // The page says where it may load from: nowhere but here.
  const test::HttpAnswer page = http_get(port(), "/");
  EXPECT_NE(header(page, "Content-Security-Policy").find("default-src 'none'"), std::string::npos);
  EXPECT_EQ(page.body, dashboard_page());
}

TEST_F(DashboardServerTest, TheStateAndEveryStreamCarryTheNewestSample) {
  EventStream a(port());
  ASSERT_EQ(a.status(), 200);
  server_.publish(cockpit(6420, 3));
  const std::optional<std::string> first = a.next(milliseconds(5000));
  ASSERT_TRUE(first.has_value());
  EXPECT_EQ(member(*first, "seq"), "1");
  EXPECT_EQ(member(*first, "rpm"), "6420");
  EXPECT_EQ(member(*first, "gear"), "3");
  EXPECT_EQ(member(*first, "rev_light"), "false");
  EXPECT_EQ(member(*first, "cockpit"), "true");
  EXPECT_EQ(member(*first, "fuel"), "32.75");
  EXPECT_EQ(member(*first, "cur_boost"), "51.5");

  // A stream opened later starts with the newest state at once: a page that
  // comes back after a restart shows values before the next cycle.
  EventStream b(port());
  const std::optional<std::string> at_once = b.next(milliseconds(5000));
  ASSERT_TRUE(at_once.has_value());
  EXPECT_EQ(member(*at_once, "seq"), "1");

  // A burst: each stream ends at the newest, however many it skipped.
  for (int i = 0; i < 200; ++i) server_.publish(cockpit(9000 + i, 4));
  for (EventStream* s : {&a, &b}) {
    std::string last;
    ASSERT_TRUE(poll_until(
        [&] {
          const auto e = s->next(milliseconds(50));
          if (e) last = *e;
          return member(last, "seq") == "201";
        },
        std::chrono::seconds(5)))
        << last;
    EXPECT_EQ(member(last, "rpm"), "9199");
    EXPECT_EQ(member(last, "rev_light"), "true");
  }
  const test::HttpAnswer state = http_get(port(), "/state");
  EXPECT_EQ(member(state.body, "seq"), "201");
  EXPECT_EQ(member(state.body, "gear"), "4");

  TelemetrySample away;
  server_.publish(away);
  const std::optional<std::string> out_of_view = a.next(milliseconds(5000));
  ASSERT_TRUE(out_of_view.has_value());
  EXPECT_EQ(member(*out_of_view, "cockpit"), "false");
  EXPECT_EQ(member(*out_of_view, "rpm"), "(none)");
}

TEST_F(DashboardServerTest, PublishingNeitherAllocatesNorWaitsForAClient) {
  // A stream whose client reads nothing at all.
  TcpClient stalled(port());
  stalled.shrink_receive_buffer();
  stalled.send("GET /events HTTP/1.1\r\n\r\n");
  ASSERT_TRUE(poll_until([&] { return server_.stats().streams == 1; }, std::chrono::seconds(5)));
  const TelemetrySample sample = cockpit(7000, 2);
  const long before = test::allocations_on_this_thread();
  for (int i = 0; i < 1000; ++i) server_.publish(sample);
  EXPECT_EQ(test::allocations_on_this_thread(), before);
}

TEST_F(DashboardServerTest, TooManyStreamsAreRefusedAndAFreedPlaceIsTakenAgain) {
  std::vector<std::unique_ptr<EventStream>> open;
  for (int i = 0; i < 3; ++i) {
    open.push_back(std::make_unique<EventStream>(port()));
    ASSERT_EQ(open.back()->status(), 200) << i;
  }
  const test::HttpAnswer refused = http_get(port(), "/events");
  EXPECT_EQ(refused.status, 503);
  EXPECT_NE(refused.body.find("Too many dashboards are open at once (3)"), std::string::npos)
      << refused.body;
  EXPECT_EQ(header(refused, "Retry-After"), "5");
  // The page itself is still served.
  EXPECT_EQ(http_get(port(), "/").status, 200);

  open.pop_back();
  ASSERT_TRUE(poll_until([&] { return server_.stats().streams == 2; }, std::chrono::seconds(5)));
  EventStream again(port());
  EXPECT_EQ(again.status(), 200);
}

TEST_F(DashboardServerTest, ConnectionsPastTheLimitAreRefusedAtOnce) {
  std::vector<std::unique_ptr<TcpClient>> idle;
  for (int i = 0; i < 8; ++i) idle.push_back(std::make_unique<TcpClient>(port()));
  ASSERT_TRUE(
      poll_until([&] { return server_.stats().connections == 8; }, std::chrono::seconds(5)));
  TcpClient one_more(port());
  const TcpClient::Reply reply = one_more.read_to_end(milliseconds(5000));
  EXPECT_TRUE(reply.closed);
  EXPECT_EQ(test::parse_answer(reply.text).status, 503) << reply.text;
}

// The clients of a careless or a hostile phone, each beside a stream that
// reads: each is dropped, and the stream's events keep coming.
TEST_F(DashboardServerTest, StalledAndEndlessClientsAreDroppedWhileOthersAreServed) {
  EventStream reader(port());
  ASSERT_EQ(reader.status(), 200);
  std::atomic<bool> publishing{true};
  std::thread frame_cycle([&] {
    for (int i = 1; publishing; ++i) {
      server_.publish(cockpit(i % 10000, 1 + i % 6));
      std::this_thread::sleep_for(milliseconds(16));
    }
  });
  const struct {
    const char* what;
    std::function<void(TcpClient&)> behave;
    const char* answer;  // the status line it may get before the end
  } cases[] = {
      {"a stream that never reads",
       [](TcpClient& c) {
         c.shrink_receive_buffer();
         c.send("GET /events HTTP/1.1\r\n\r\n");
       },
       "HTTP/1.1 200 OK"},
      {"a header that never ends",
       [](TcpClient& c) {
         c.send("GET /events HTTP/1.1\r\nX-Long: ");
         const std::string more(512, 'a');
         for (int i = 0; i < 100 && c.send(more); ++i) {
         }
       },
       "HTTP/1.1 431"},
      {"a request that never finishes",
       [](TcpClient& c) { c.send("GET /events HTTP/1.1\r\nHost: a\r\n"); }, "HTTP/1.1 408"},
      {"a client that says nothing", [](TcpClient&) {}, "HTTP/1.1 408"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const long ended_before = server_.stats().dropped + server_.stats().refused;
    TcpClient client(port());
    c.behave(client);
    // Ended by the server, not by the client: counted there first, without
    // a byte read here (a client that reads has not stalled).
    EXPECT_TRUE(
        poll_until([&] { return server_.stats().dropped + server_.stats().refused > ended_before; },
                   std::chrono::seconds(30)));
    const TcpClient::Reply reply = client.read_to_end(milliseconds(10000));
    EXPECT_TRUE(reply.closed);
    EXPECT_EQ(reply.text.rfind(c.answer, 0), 0u) << reply.text.substr(0, 64);
    // The reading stream is still served with new events.
    const std::optional<std::string> first = reader.next(milliseconds(2000));
    const std::optional<std::string> later = reader.next(milliseconds(2000));
    ASSERT_TRUE(first && later);
    EXPECT_GT(std::stoll(member(*later, "seq")), std::stoll(member(*first, "seq")));
  }
  publishing = false;
  frame_cycle.join();
  EXPECT_EQ(http_get(port(), "/").status, 200);
}

TEST(DashboardServer, APortThatIsTakenEndsTheStartUpNamingIt) {
  const DashboardServer first(kAnyFreePort, DashboardServer::Limits{});
  const std::string port = std::to_string(first.address().port);
  const SettingsFile config =
      SettingsFile::parse("[Dashboard]\nlisten = 127.0.0.1:" + port + "\n", "velodial.ini");
  EXPECT_EQ(test::settings_error([&] { open_dashboard(config); }),
            "velodial.ini, line 2: key \"listen\" in section [Dashboard]: port " + port +
                " is taken by another program (address already in use): close it or choose "
                "another port");
  const SettingsFile not_ours =
      SettingsFile::parse("[Dashboard]\nlisten = 192.0.2.1:8088\n", "velodial.ini");
  EXPECT_EQ(test::settings_error([&] { open_dashboard(not_ours); }),
            "velodial.ini, line 2: key \"listen\" in section [Dashboard]: 192.0.2.1 is not an "
            "address of this machine: write one of its own, or 0.0.0.0 for all of them");
  const SettingsFile off = SettingsFile::parse("[General]\nloop_ms = 16\n", "velodial.ini");
  EXPECT_FALSE(open_dashboard(off).on());
}

TEST(DashboardServer, AStreamComesBackWhenTheServerStartsAgainOnItsPort) {
  auto server = std::make_unique<DashboardServer>(kAnyFreePort, quick_limits());
  const ListenAddress where = server->address();
  EventStream before(where.port);
  server->publish(cockpit(5000, 2));
  ASSERT_TRUE(before.next(milliseconds(5000)).has_value());
  server.reset();
  EXPECT_FALSE(before.next(milliseconds(1000)).has_value()) << "the stream outlived its server";
  // At once on the same port, with the old connection's remains about.
  server = std::make_unique<DashboardServer>(where, quick_limits());
  server->publish(cockpit(5100, 3));
  EventStream after(where.port);
  const std::optional<std::string> e = after.next(milliseconds(5000));
  ASSERT_TRUE(e.has_value());
  EXPECT_EQ(member(*e, "gear"), "3");
}

}  // namespace
}  // namespace velodial
