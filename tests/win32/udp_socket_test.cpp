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
  std::string why;
  const auto socket = open_udp_socket(loopback(receiver.port()), why);
  ASSERT_NE(socket, nullptr) << why;
  const std::string first = "{\"time_ms\":1,\"cockpit\":false}";
  const std::string second(96, '\x7f');
  EXPECT_EQ(socket->send(bytes_of(first)), 0);
  EXPECT_EQ(socket->send(bytes_of(second)), 0);
  EXPECT_EQ(receiver.receive_text(milliseconds(5000)), first);
  EXPECT_EQ(receiver.receive_text(milliseconds(5000)), second);
}

TEST(WinsockUdpSocket, APortWhereNothingListensIsToldAndSendingGoesOn) {
  const std::uint16_t port = test::unused_udp_port();
  std::string why;
  const auto socket = open_udp_socket(loopback(port), why);
  ASSERT_NE(socket, nullptr) << why;
  // The system learns of it from the first datagram, and tells on a later
  // send; none of them waits.
  std::vector<int> errors;
  for (int i = 0; i < 10; ++i) {
    const auto start = std::chrono::steady_clock::now();
    const int error = socket->send(bytes_of("x"));
    EXPECT_LT(std::chrono::steady_clock::now() - start, milliseconds(1000));
    if (error != 0) errors.push_back(error);
    Sleep(20);
  }
  ASSERT_FALSE(errors.empty()) << "no send was refused";
  EXPECT_EQ(socket->describe(errors.front()), "nothing listens there (connection refused)");

  // Someone listens there now: the datagrams arrive.
  UdpReceiver listener(port);
  bool arrived = false;
  for (int i = 0; i < 10 && !arrived; ++i) {
    socket->send(bytes_of("y"));
    arrived = listener.receive_text(milliseconds(200)) == "y";
  }
  EXPECT_TRUE(arrived);
  EXPECT_NE(socket->describe(10051 /* WSAENETUNREACH */), "");
}

}  // namespace
}  // namespace velodial
