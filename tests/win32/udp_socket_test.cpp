// The Winsock UDP socket the telemetry sends through: datagrams to a socket
// of the test's own on 127.0.0.1, and a port where nothing listens.

#include "platform/udp_socket.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>
#include <string>
#include <vector>

#include "udp_receiver.h"

namespace velodial {
namespace {

using std::chrono::milliseconds;
using test::UdpReceiver;

UdpEndpoint loopback(std::uint16_t port) { return UdpEndpoint{{127, 0, 0, 1}, port}; }

std::span<const std::byte> bytes_of(const std::string& text) {
  return std::as_bytes(std::span(text.data(), text.size()));
}

TEST(WinsockUdpSocket, SendsEachDatagramWhole) {
  UdpReceiver receiver;
  const auto opened = open_udp_socket(loopback(receiver.port()));
  ASSERT_TRUE(opened) << opened.why();
  UdpSocket& socket = *opened.value();
  const std::string first = "{\"time_ms\":1,\"cockpit\":false}";
  const std::string second(96, '\x7f');
  EXPECT_TRUE(socket.send(bytes_of(first)));
  EXPECT_TRUE(socket.send(bytes_of(second)));
  EXPECT_EQ(receiver.receive_text(milliseconds(5000)), first);
  EXPECT_EQ(receiver.receive_text(milliseconds(5000)), second);
}

TEST(WinsockUdpSocket, APortWhereNothingListensIsToldAndSendingGoesOn) {
  const std::uint16_t port = test::unused_udp_port();
  const auto opened = open_udp_socket(loopback(port));
  ASSERT_TRUE(opened) << opened.why();
  UdpSocket& socket = *opened.value();
  // The system learns of it from the first datagram, and tells on a later
  // send; none of them waits.
  std::vector<std::string> refusals;
  for (int i = 0; i < 10; ++i) {
    const auto start = std::chrono::steady_clock::now();
    const Result<> sent = socket.send(bytes_of("x"));
    EXPECT_LT(std::chrono::steady_clock::now() - start, milliseconds(1000));
    if (!sent) refusals.push_back(sent.why());
    Sleep(20);
  }
  ASSERT_FALSE(refusals.empty()) << "no send was refused";
  EXPECT_EQ(refusals.front(), "nothing listens there (connection refused)");

  // Someone listens there now: the datagrams arrive.
  UdpReceiver listener(port);
  bool arrived = false;
  for (int i = 0; i < 10 && !arrived; ++i) {
    (void)socket.send(bytes_of("y"));  // the listener's word decides
    arrived = listener.receive_text(milliseconds(200)) == "y";
  }
  EXPECT_TRUE(arrived);
  EXPECT_NE(describe_socket_error(10051 /* WSAENETUNREACH */), "");
}

}  // namespace
}  // namespace velodial
