// The telemetry of the real program over the demo game, received on UDP
// sockets of the test's own on 127.0.0.1: the OutGauge datagram decoded
// field by field against the demo's state, the JSON objects with its
// readings, nothing from OutGauge outside the cockpit view, the clutch key
// through the real keyboard, and a destination where nothing listens said
// once.

#include <cmath>
#include <string>
#include <vector>

#include "scenario.h"
#include "telemetry_reading.h"
#include "udp_receiver.h"

namespace velodial::e2e {
namespace {

namespace fs = std::filesystem;
using test::json_keys;
using test::json_value;
using test::OutGaugeFields;
using test::read_outgauge;
using test::UdpReceiver;

// The next JSON object whose "cockpit" is `cockpit`, skipping others; nothing
// when none comes in time.
std::optional<std::string> next_json(UdpReceiver& json, bool cockpit,
                                     Clock::duration timeout = kEventTimeout) {
  return test::next_json(json, cockpit, timeout);
}

// A locale whose numbers use a decimal comma, made in `dir` so that the test
// needs none installed: the environment that selects it.
std::map<std::string, std::optional<std::string>> comma_locale(const fs::path& dir) {
  const fs::path locales = dir / "locales";
  fs::create_directories(locales);
  const auto made = test::run_process(
      "/usr/bin/localedef", {"-i", "de_DE", "-f", "UTF-8", (locales / "de_DE.UTF-8").string()}, dir,
      {}, std::chrono::seconds(120));
  if (made.exit_status != 0) throw std::runtime_error("localedef failed: " + made.err);
  return {{"LOCPATH", locales.string()}, {"LC_ALL", "de_DE.UTF-8"}};
}

using Telemetry = E2eTest;

TEST_F(Telemetry, OutGaugeAndJsonCarryTheDemosStateAndNothingLeavesOutsideTheCockpit) {
  UdpReceiver outgauge;
  UdpReceiver json;
  config_.set("Gear shifting", "hshifter", "off");  // the gear stays where the demo has it
  config_.set("Gear shifting", "clutch", "on");
  // Without rates the smoothed boost snaps straight to the reading.
  config_.set("Boost rise and fall speed", "boost_drop_rate_per_second", "0");
  config_.set("Boost rise and fall speed", "boost_climb_rate_per_second", "0");
  config_.append("\n[Telemetry]\noutgauge = " + outgauge.address() + "\njson = " + json.address() +
                 "\noutgauge_id = 77\nfuel_capacity = 50\n");
  const std::string clutch = config_.get("Gear shifting", "clutch_key");

  // Numbers go out the same under a decimal-comma locale.
  ChildProcess& velodial = start_velodial(comma_locale(config_.dir()));
  EXPECT_TRUE(velodial.wait_for_line("Sending OutGauge telemetry to " + outgauge.address(),
                                     milliseconds(0)));
  FrozenDemo demo = quiet_demo();
  demo.state.rpm = 9500;  // above the default skin's rev light
  demo.state.gear = 3;
  demo.state.view = demo::View::chase;
  ChildProcess& game = start_demo(demo.args());

  // In the chase view: JSON objects that say so, cycle after cycle, and no
  // OutGauge at all.
  for (int i = 0; i < 5; ++i) {
    const auto away = next_json(json, false);
    ASSERT_TRUE(away.has_value()) << velodial.transcript();
    EXPECT_EQ(json_keys(*away), (std::vector<std::string>{"time_ms", "cockpit"})) << *away;
  }
  EXPECT_TRUE(outgauge.drain().empty()) << "OutGauge sent outside the cockpit view";

  desk_.tap("v");
  ASSERT_TRUE(game.wait_for_line("view cockpit", kEventTimeout));
  const auto first = outgauge.receive(kEventTimeout);
  ASSERT_TRUE(first.has_value()) << velodial.transcript();
  std::optional<OutGaugeFields> f = read_outgauge(*first);
  ASSERT_TRUE(f.has_value()) << first->size() << " bytes";
  const std::uint32_t first_time = f->time;
  // A later packet: its own cycle. The boost is smoothed, so the first
  // packets may carry it on its way to the dashboard's value; the steady
  // state is the one to compare.
  // Smoothing moves it by the climb or drop rate on every tick, so once
  // settled it stays within one tick's step of the dashboard's value.
  const float turbo = static_cast<float>(52 * 0.0338639);
  constexpr float kSettledBar = static_cast<float>(2 * 0.0338639);
  ASSERT_TRUE(poll_until(
      [&] {
        const auto packet = outgauge.receive(milliseconds(200));
        if (packet) f = read_outgauge(*packet);
        return packet && f.has_value() && f->time > first_time &&
               std::abs(f->turbo - turbo) < kSettledBar;
      },
      kEventTimeout))
      << "no OutGauge with the boost settled at the dashboard's value";
  EXPECT_GT(f->time, first_time);
  EXPECT_EQ(f->car, "ICR2");
  EXPECT_EQ(f->flags, 8192);
  EXPECT_EQ(f->gear, 4);
  EXPECT_EQ(f->plid, 0);
  EXPECT_FLOAT_EQ(f->speed, static_cast<float>(187 * 0.44704));
  EXPECT_FLOAT_EQ(f->rpm, 9500.0f);
  EXPECT_FLOAT_EQ(f->eng_temp, static_cast<float>((181 - 32) * 5.0 / 9.0));
  EXPECT_FLOAT_EQ(f->fuel, static_cast<float>(32.75 / 50));
  EXPECT_EQ(f->oil_pressure, 0.0f);
  EXPECT_EQ(f->oil_temp, 0.0f);
  EXPECT_EQ(f->dash_lights, 1u);
  EXPECT_EQ(f->show_lights, 1u);
  EXPECT_EQ(f->throttle, 0.0f);
  EXPECT_EQ(f->brake, 0.0f);
  EXPECT_EQ(f->clutch, 0.0f);
  EXPECT_EQ(f->display1, "ICR2");
  EXPECT_EQ(f->display2, "3");
  EXPECT_EQ(f->id, 77);

  std::string last;
  const std::optional<std::string> reading =
      test::json_with_settled_boost(json, 52, kEventTimeout, last);
  ASSERT_TRUE(reading.has_value()) << "no JSON with the boost settled: " << last;
  EXPECT_EQ(
      json_keys(*reading),
      (std::vector<std::string>{"time_ms", "cockpit", "rpm", "boost", "temp", "fuel", "mph", "gear",
                                "f_rollbar", "r_rollbar", "brake", "boost_knob", "cur_boost"}))
      << *reading;
  const std::vector<std::pair<std::string, std::string>> values = {
      {"rpm", "9500"}, {"boost", "52"},    {"temp", "181"},    {"fuel", "32.75"},
      {"mph", "187"},  {"gear", "3"},      {"f_rollbar", "2"}, {"r_rollbar", "5"},
      {"brake", "4"},  {"boost_knob", "7"}};
  for (const auto& [key, value] : values) EXPECT_EQ(json_value(*reading, key), value) << key;

  // The clutch key through the real keyboard, with the clutch on.
  desk_.key(clutch, true);
  const bool pressed = poll_until(
      [&] {
        const auto packet = outgauge.receive(milliseconds(100));
        return packet && read_outgauge(*packet)->clutch == 1.0f;
      },
      kEventTimeout, milliseconds(0));
  desk_.key(clutch, false);
  EXPECT_TRUE(pressed) << "no packet with the clutch pressed";
  EXPECT_TRUE(poll_until(
      [&] {
        const auto packet = outgauge.receive(milliseconds(100));
        return packet && read_outgauge(*packet)->clutch == 0.0f;
      },
      kEventTimeout, milliseconds(0)))
      << "the clutch stayed pressed";

  // Back to the chase view: once a cycle has said so, OutGauge stays silent.
  const std::size_t said = game.out_lines().size();
  desk_.tap("v");
  ASSERT_TRUE(game.wait_for_line("view chase", kEventTimeout, said));
  ASSERT_TRUE(next_json(json, false).has_value());
  // Both datagrams of a cycle are delivered before the cycle goes on.
  outgauge.drain();
  for (int i = 0; i < 5; ++i) ASSERT_TRUE(next_json(json, false).has_value());
  EXPECT_TRUE(outgauge.drain().empty()) << "OutGauge sent outside the cockpit view";
  for (const OutputLine& line : velodial.lines()) EXPECT_FALSE(line.error_stream) << line.text;
}

TEST_F(Telemetry, ADestinationWhereNothingListensIsSaidOnceAndTheRunGoesOn) {
  const std::string nobody = "127.0.0.1:" + std::to_string(test::unused_udp_port());
  UdpReceiver json;
  config_.append("\n[Telemetry]\noutgauge = " + nobody + "\njson = " + json.address() + "\n");
  ChildProcess& velodial = start_velodial();
  start_demo(quiet_demo().args());
  ASSERT_TRUE(wait_overlay_shown());
  // Forty cycles in the cockpit view, each refused or sent.
  for (int i = 0; i < 40; ++i) ASSERT_TRUE(next_json(json, true).has_value());
  EXPECT_EQ(velodial.error_text(), "OutGauge telemetry to " + nobody +
                                       " failed: nothing listens there (connection refused); "
                                       "sending goes on\n");
  EXPECT_TRUE(overlay_shown());
}

}  // namespace
}  // namespace velodial::e2e
