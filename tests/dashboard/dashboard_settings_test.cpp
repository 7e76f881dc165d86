// The [Dashboard] section as drivers write it, and the head of a request as
// clients send it.

#include "core/dashboard_settings.h"

#include <gtest/gtest.h>

#include <string>

#include "core/http_request_head.h"
#include "settings_error.h"

namespace velodial {
namespace {

using test::settings_error;

DashboardSettings read(const std::string& text) {
  return read_dashboard_settings(SettingsFile::parse(text, "velodial.ini"));
}

TEST(DashboardSettings, OffWithoutTheSectionOnThisMachineWithoutAnAddress) {
  const struct {
    const char* text;
    std::optional<std::string> listen;
  } cases[] = {
      {"[General]\nloop_ms = 16\n", std::nullopt},
      {"[Dashboard]\n", "127.0.0.1:8088"},
      {"[Dashboard]\nlisten = off\n", std::nullopt},
      {"[Dashboard]\nlisten = OFF\n", std::nullopt},
      {"[Dashboard]\nlisten = 0.0.0.0:8088\n", "0.0.0.0:8088"},
      {"[Dashboard]\nlisten = 192.168.1.20:9000\n", "192.168.1.20:9000"},
      {"[Dashboard]\nlisten = localhost:8088\n", "127.0.0.1:8088"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const DashboardSettings s = read(c.text);
    ASSERT_EQ(s.listen.has_value(), c.listen.has_value());
    if (c.listen) {
      EXPECT_EQ(s.listen->text(), *c.listen);
    }
  }
  EXPECT_TRUE(read("[Dashboard]\nlisten = 0.0.0.0:1\n").listen->any());
  EXPECT_FALSE(read("[Dashboard]\nlisten = 0.0.0.0:1\n").listen->loopback());
  EXPECT_TRUE(read("[Dashboard]\nlisten = 127.0.0.1:1\n").listen->loopback());
}

TEST(DashboardSettings, ABadAddressOrPortEndsTheStartUpNamingTheKey) {
  const std::string where = "velodial.ini, line 3: key \"listen\" in section [Dashboard]: ";
  const std::string hint =
      "; to answer phones on the network, write 0.0.0.0:8088 or this machine's address";
  const struct {
    const char* value;
    std::string error;
  } cases[] = {
      {"192.168.1.20",
       "\"192.168.1.20\" has no port: write the address and the port, such as 127.0.0.1:30000"},
      {"", "\"\" has no port: write the address and the port, such as 127.0.0.1:30000"},
      {"phone.local:8088",
       "\"phone.local:8088\": \"phone.local\" is not an IPv4 address such as 192.168.1.20 (or "
       "localhost); names are not looked up"},
      {"192.168.1.300:8088",
       "\"192.168.1.300:8088\": \"192.168.1.300\" is not an IPv4 address such as 192.168.1.20 (or "
       "localhost); names are not looked up"},
      {"127.0.0.1:0", "\"127.0.0.1:0\": the port \"0\" is not a number 1 to 65535"},
      {"127.0.0.1:65536", "\"127.0.0.1:65536\": the port \"65536\" is not a number 1 to 65535"},
      {"127.0.0.1:http", "\"127.0.0.1:http\": the port \"http\" is not a number 1 to 65535"},
      {"127.0.0.1:-80", "\"127.0.0.1:-80\": the port \"-80\" is not a number 1 to 65535"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(settings_error([&] {
                read(std::string("[Dashboard]\n# the page\nlisten = ") + c.value + "\n");
              }),
              where + c.error + hint);
  }
}

TEST(RequestHead, TakesTheMethodAndThePathOnceTheHeadHasEnded) {
  using S = RequestHead::Status;
  const struct {
    std::string bytes;
    S status;
    const char* method;
    const char* path;
    std::size_t size;
  } cases[] = {
      {"GET / HTTP/1.1\r\nHost: a\r\n\r\n", S::complete, "GET", "/", 27},
      {"GET /events HTTP/1.1\r\nHost: a\r\nAccept: text/event-stream\r\n\r\n", S::complete, "GET",
       "/events", 60},
      {"GET /state?x=1 HTTP/1.0\n\n", S::complete, "GET", "/state", 25},
      {"POST / HTTP/1.1\r\n\r\nbody", S::complete, "POST", "/", 19},
      {"GET / HTTP/1.1\r\nHost: a\r\n", S::incomplete, "", "", 0},
      {"GET / HTTP/1.1\r\nHost: a\r\n\r", S::incomplete, "", "", 0},
      {"GET / HT", S::incomplete, "", "", 0},
      {"", S::incomplete, "", "", 0},
      {"GET / HTTP/2.0\r\n\r\n", S::bad, "", "", 0},
      {"GET /HTTP/1.1\r\n\r\n", S::bad, "", "", 0},
      {"get / HTTP/1.1\r\n\r\n", S::bad, "", "", 0},
      {"GET  / HTTP/1.1\r\n\r\n", S::bad, "", "", 0},
      {"GET / x HTTP/1.1\r\n\r\n", S::bad, "", "", 0},
      {"\r\nGET / HTTP/1.1\r\n\r\n", S::bad, "", "", 0},
      {std::string("GET / HTTP/1.1\r\nX: a\0b\r\n\r\n", 26), S::bad, "", "", 0},
      {"GET / HTTP/1.1\r\nX: a\rb\r\n\r\n", S::bad, "", "", 0},
      {"\x16\x03\x01\x02\x00\x01\x00\x01\xfc\x03\x03", S::bad, "", "", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bytes);
    const RequestHead head = read_request_head(c.bytes);
    EXPECT_EQ(head.status, c.status);
    EXPECT_EQ(head.method, c.method);
    EXPECT_EQ(head.path, c.path);
    EXPECT_EQ(head.size, c.size);
  }
}

}  // namespace
}  // namespace velodial
