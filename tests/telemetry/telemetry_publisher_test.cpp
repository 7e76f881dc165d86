// The telemetry senders over real UDP sockets on 127.0.0.1: what each stream
// sends in and out of the cockpit view, a destination where nothing listens
// said once, and a publishing cycle that allocates nothing, whether its
// sends go through or keep failing.

#include "app/telemetry/telemetry_publisher.h"

#include <gtest/gtest.h>

#include <string>

#include "allocation_counter.h"
#include "telemetry_reading.h"
#include "udp_receiver.h"

namespace velodial {
namespace {

using std::chrono::milliseconds;
using test::json_value;
using test::read_outgauge;
using test::UdpReceiver;

constexpr milliseconds kArrival(5000);  // loopback datagrams arrive at once; generous
constexpr milliseconds kNothing(200);   // how long "nothing arrives" is watched

SettingsFile telemetry_settings(const std::string& entries) {
  return SettingsFile::parse("[Telemetry]\n" + entries, "velodial.ini");
}

TelemetrySample in_view() {
  TelemetrySample s;
  s.cockpit_in_view = true;
  s.readings = DashboardReadings{.rpm = 6420,
                                 .boost = 52,
                                 .temp = 181,
                                 .fuel = 32.75,
                                 .mph = 187,
                                 .gear = 2,
                                 .f_rollbar = 2,
                                 .r_rollbar = 5,
                                 .brake = 4,
                                 .boost_knob = 7};
  s.cur_boost = 50;
  return s;
}

class TelemetryPublisherTest : public ::testing::Test {
 protected:
  Clock clock() {
    return [this] { return now_s_; };
  }
  double now_s_ = 500.0;
};

TEST_F(TelemetryPublisherTest, OutGaugeInTheCockpitViewOnlyJsonOnEveryCycle) {
  UdpReceiver outgauge;
  UdpReceiver json;
  TelemetryPublisher publisher(telemetry_settings("outgauge = " + outgauge.address() + "\njson = " +
                                                  json.address() + "\noutgauge_id = 12\n"),
                               clock());
  EXPECT_TRUE(publisher.outgauge_on());
  EXPECT_TRUE(publisher.json_on());

  now_s_ += 1.234;
  publisher.publish(in_view());
  const auto packet = outgauge.receive(kArrival);
  ASSERT_TRUE(packet.has_value());
  const auto fields = read_outgauge(*packet);
  ASSERT_TRUE(fields.has_value()) << packet->size() << " bytes";
  EXPECT_EQ(fields->time, 1234u);  // milliseconds since the publisher began
  EXPECT_EQ(fields->gear, 3);
  EXPECT_FLOAT_EQ(fields->rpm, 6420.0f);
  EXPECT_EQ(fields->id, 12);
  EXPECT_EQ(json.receive_text(kArrival),
            "{\"time_ms\":1234,\"cockpit\":true,\"rpm\":6420,\"boost\":52,\"temp\":181,"
            "\"fuel\":32.75,\"mph\":187,\"gear\":2,\"f_rollbar\":2,\"r_rollbar\":5,\"brake\":4,"
            "\"boost_knob\":7,\"cur_boost\":50.0}");

  // Out of view: the JSON object says so; OutGauge sends nothing.
  now_s_ += 0.05;
  publisher.publish(TelemetrySample{});
  EXPECT_EQ(json.receive_text(kArrival), "{\"time_ms\":1284,\"cockpit\":false}");
  EXPECT_FALSE(outgauge.receive(kNothing).has_value());
}

TEST_F(TelemetryPublisherTest, EachStreamGoesOnlyWhereItIsAsked) {
  UdpReceiver json;
  TelemetryPublisher publisher(telemetry_settings("json = " + json.address() + "\n"), clock());
  EXPECT_FALSE(publisher.outgauge_on());
  publisher.publish(in_view());
  const auto text = json.receive_text(kArrival);
  ASSERT_TRUE(text.has_value());
  EXPECT_EQ(json_value(*text, "rpm"), "6420");
  EXPECT_FALSE(json.receive(kNothing).has_value()) << "one datagram per cycle";

  // Nothing configured: nothing is opened and nothing sent.
  TelemetryPublisher off(telemetry_settings(""), clock());
  EXPECT_FALSE(off.outgauge_on());
  EXPECT_FALSE(off.json_on());
  off.publish(in_view());
}

// A dashboard hub, a shift-light program and a phone all receive each
// datagram, and a receiver that is gone keeps none of the others from theirs.
TEST_F(TelemetryPublisherTest, EveryAddressOfAStreamGetsEachDatagram) {
  UdpReceiver hub;
  UdpReceiver lights;
  UdpReceiver phone;
  const std::string gone = "127.0.0.1:" + std::to_string(test::unused_udp_port());
  TelemetryPublisher publisher(
      telemetry_settings("outgauge = " + hub.address() + ", " + gone + ", " + lights.address() +
                         "\njson = " + phone.address() + "," + hub.address() + "\n"),
      clock());
  testing::internal::CaptureStderr();
  for (int cycle = 0; cycle < 3; ++cycle) {
    SCOPED_TRACE(cycle);
    now_s_ += 0.05;
    publisher.publish(in_view());
    for (UdpReceiver* outgauge : {&hub, &lights}) {
      const auto packet = outgauge->receive(kArrival);
      ASSERT_TRUE(packet.has_value());
      ASSERT_TRUE(read_outgauge(*packet).has_value()) << packet->size() << " bytes";
    }
    const auto text = phone.receive_text(kArrival);
    ASSERT_TRUE(text.has_value());
    EXPECT_EQ(json_value(*text, "rpm"), "6420");
    // The hub gets both streams: its JSON object after its OutGauge packet.
    EXPECT_EQ(hub.receive_text(kArrival), text);
  }
  // Its failure is said when the system tells of it (the test of such a
  // destination shows it); here only that the others got theirs.
  testing::internal::GetCapturedStderr();
  for (UdpReceiver* each : {&hub, &lights, &phone}) {
    EXPECT_FALSE(each->receive(kNothing).has_value()) << "one datagram per stream and cycle";
  }
}

TEST_F(TelemetryPublisherTest, ADestinationWhereNothingListensIsSaidOnceUntilItWorksAgain) {
  const std::uint16_t port = test::unused_udp_port();
  const std::string to = "127.0.0.1:" + std::to_string(port);
  TelemetryPublisher publisher(telemetry_settings("outgauge = " + to + "\n"), clock());

  ::testing::internal::CaptureStderr();
  ::testing::internal::CaptureStdout();
  // A second's worth of cycles at 50 ms: the system refuses every other one.
  for (int cycle = 0; cycle < 20; ++cycle) {
    now_s_ += 0.05;
    publisher.publish(in_view());
  }
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "OutGauge telemetry to " + to +
                " failed: nothing listens there (connection refused); sending goes on\n");

  // A dashboard starts listening there: said once the sends have gone
  // through for ten seconds, and not before.
  UdpReceiver dashboard(port);
  ::testing::internal::CaptureStderr();
  ::testing::internal::CaptureStdout();
  for (int cycle = 0; cycle < 199; ++cycle) {
    now_s_ += 0.05;
    publisher.publish(in_view());
  }
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
  ::testing::internal::CaptureStdout();
  now_s_ += 0.1;
  publisher.publish(in_view());
  now_s_ += 0.05;
  publisher.publish(in_view());
  EXPECT_EQ(::testing::internal::GetCapturedStdout(),
            "OutGauge telemetry to " + to + " goes through again\n");
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(dashboard.drain().size(), 201u);
}

TEST_F(TelemetryPublisherTest, APublishingCycleAllocatesNothing) {
  UdpReceiver outgauge;
  UdpReceiver json;
  TelemetryPublisher publisher(
      telemetry_settings("outgauge = " + outgauge.address() + "\njson = " + json.address() + "\n"),
      clock());
  const TelemetrySample view = in_view();
  const TelemetrySample away;
  publisher.publish(view);  // the first sends may set up what the system keeps
  // The count sees this program's allocations.
  const long unmeasured = test::allocations();
  volatile std::size_t probe = std::string(64, 'x').size();
  ASSERT_GT(test::allocations(), unmeasured) << probe;
  const long before = test::allocations();
  for (int cycle = 0; cycle < 100; ++cycle) {
    now_s_ += 0.02;
    publisher.publish(cycle % 10 == 9 ? away : view);
  }
  EXPECT_EQ(test::allocations() - before, 0);
  EXPECT_EQ(outgauge.drain().size(), 1u + 90u);
  EXPECT_EQ(json.drain().size(), 101u);
}

TEST_F(TelemetryPublisherTest, SendsThatKeepFailingAllocateNothingOnceSaid) {
  const std::string to = "127.0.0.1:" + std::to_string(test::unused_udp_port());
  TelemetryPublisher publisher(telemetry_settings("outgauge = " + to + "\njson = " + to + "\n"),
                               clock());
  const TelemetrySample view = in_view();
  ::testing::internal::CaptureStderr();
  for (int cycle = 0; cycle < 4; ++cycle) {
    now_s_ += 0.02;
    publisher.publish(view);
  }
  ASSERT_NE(::testing::internal::GetCapturedStderr(), "") << "no send was refused";
  // The system refuses every other send from here on; the words of a
  // failure are made only for the line that says it.
  const long before = test::allocations();
  for (int cycle = 0; cycle < 100; ++cycle) {
    now_s_ += 0.02;
    publisher.publish(view);
  }
  EXPECT_EQ(test::allocations() - before, 0);
}

}  // namespace
}  // namespace velodial
