// The telemetry's core: the destinations as written in the settings, the
// OutGauge datagram byte by byte, the JSON object, and when a failing
// destination is said.

#include "core/telemetry.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <string>

#include "core/telemetry_settings.h"
#include "settings_error.h"

namespace velodial {
namespace {

using test::settings_error;

// Parses settings straight from a string, so no file is needed. The name passed along is only a
// label, and it is what the expected error messages further down begin with.
TelemetrySettings read(const std::string& text) {
  return read_telemetry_settings(SettingsFile::parse(text, "velodial.ini"));
}

// ---------------------------------------------------------------------------
// Destinations

TEST(UdpEndpoint, ReadsAddressesAndPortsAsDriversWriteThem) {
  // The rows fix the lenient side of the format: spaces around either part, localhost in any case,
  // and the port limits 1 and 65535. Leading zeros are decimal, so "010" is 10 and not octal 8,
  // and "00080" is port 80.
  const struct {
    const char* text;
    UdpEndpoint expected;
  } cases[] = {
      {"127.0.0.1:30000", {{127, 0, 0, 1}, 30000}},
      {"192.168.1.20:5000", {{192, 168, 1, 20}, 5000}},
      {"  10.0.0.255 : 1  ", {{10, 0, 0, 255}, 1}},
      {"0.0.0.0:65535", {{0, 0, 0, 0}, 65535}},
      {"localhost:30001", {{127, 0, 0, 1}, 30001}},
      {"LocalHost:30001", {{127, 0, 0, 1}, 30001}},
      {"010.001.000.009:00080", {{10, 1, 0, 9}, 80}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const EndpointReading r = parse_udp_endpoint(c.text);
    // This has to be an ASSERT, because the next line dereferences the optional. On failure it
    // prints the parser's own problem text and leaves the whole test, so later rows are not tried.
    ASSERT_TRUE(r.endpoint.has_value()) << r.problem;
    EXPECT_EQ(*r.endpoint, c.expected);
  }
  // text() writes the plain address:port form, which parse_udp_endpoint accepts again.
  EXPECT_EQ((UdpEndpoint{{192, 168, 1, 20}, 5000}).text(), "192.168.1.20:5000");
}

TEST(UdpEndpoint, SaysWhatIsWrongWithOneThatIsNot) {
  const struct {
    const char* text;
    const char* problem;
  } cases[] = {
      {"127.0.0.1",
       "\"127.0.0.1\" has no port: write the address and the port, such as "
       "127.0.0.1:30000"},
      {"127.0.0.1:0", "\"127.0.0.1:0\": the port \"0\" is not a number 1 to 65535"},
      {"127.0.0.1:65536", "\"127.0.0.1:65536\": the port \"65536\" is not a number 1 to 65535"},
      {"127.0.0.1:", "\"127.0.0.1:\": the port \"\" is not a number 1 to 65535"},
      {"127.0.0.1:+80", "\"127.0.0.1:+80\": the port \"+80\" is not a number 1 to 65535"},
      {"127.0.0.1:3e4", "\"127.0.0.1:3e4\": the port \"3e4\" is not a number 1 to 65535"},
      {"127.0.0.1:999999999999",
       "\"127.0.0.1:999999999999\": the port \"999999999999\" is not "
       "a number 1 to 65535"},
      {"dash.local:30000",
       "\"dash.local:30000\": \"dash.local\" is not an IPv4 address such as "
       "192.168.1.20 (or localhost); names are not looked up"},
      {":30000",
       "\":30000\": \"\" is not an IPv4 address such as 192.168.1.20 (or localhost); "
       "names are not looked up"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const EndpointReading r = parse_udp_endpoint(c.text);
    EXPECT_FALSE(r.endpoint.has_value());
    EXPECT_EQ(r.problem, c.problem);
  }
  // Addresses that are not four numbers 0 to 255.
  for (const char* text : {"256.0.0.1:1", "1.2.3:1", "1.2.3.4.5:1", "1..2.3:1", "1.2.3.:1",
                           "0001.2.3.4:1", "-1.2.3.4:1", "1.2.3.4 5:1", "[::1]:30000", "::1:1"}) {
    SCOPED_TRACE(text);
    // Only the refusal is checked for these, not the wording. "0001.2.3.4" fails although "010"
    // passes above: leading zeros are accepted in a number of three digits, but not in one of
    // four.
    EXPECT_FALSE(parse_udp_endpoint(text).endpoint.has_value());
  }
}

// The four texts cover a missing section, an empty section, an empty value beside "off", and "OFF"
// in capitals. All must give the same settings, with no destination and the defaults for the other
// two keys.
TEST(TelemetrySettings, AMissingSectionOrKeyOrAnEmptyAddressIsOff) {
  for (const char* text :
       {"[General]\nloop_ms = 50\n", "[Telemetry]\n", "[Telemetry]\noutgauge =\njson = off\n",
        "[Telemetry]\noutgauge = OFF\n"}) {
    SCOPED_TRACE(text);
    const TelemetrySettings s = read(text);
    EXPECT_FALSE(s.any());
    EXPECT_EQ(s.outgauge_id, 0);
    // The default tank size matters even with everything off: the encoder divides the fuel by this
    // number, which is why zero and negative capacities are refused below.
    EXPECT_EQ(s.fuel_capacity, 40.0);
  }
  const TelemetrySettings s = read(
      "[Telemetry]\noutgauge = 127.0.0.1:30000\njson = 192.168.1.20:30001\n"
      "outgauge_id = -7\nfuel_capacity = 35.5\n");
  // A single address still gives a list, of one element, so callers handle one destination and
  // several in the same way.
  EXPECT_EQ(s.outgauge, (std::vector<UdpEndpoint>{{{127, 0, 0, 1}, 30000}}));
  EXPECT_EQ(s.json, (std::vector<UdpEndpoint>{{{192, 168, 1, 20}, 30001}}));
  EXPECT_EQ(s.outgauge_id, -7);
  EXPECT_EQ(s.fuel_capacity, 35.5);
}

// A dashboard hub, a shift-light program and a phone, each at its own
// address, in the order written.
TEST(TelemetrySettings, EachStreamGoesToEveryAddressOfItsList) {
  const TelemetrySettings s = read(
      "[Telemetry]\noutgauge = 127.0.0.1:30000,192.168.1.20:30000 , localhost:4444\n"
      "json = 10.0.0.7:30001\t,\t127.0.0.1:30001\n");
  // Spaces and tabs around the commas are dropped. One host may appear with two ports, and one
  // port with two hosts; only the same address and port together count as a duplicate.
  EXPECT_EQ(s.outgauge,
            (std::vector<UdpEndpoint>{
                {{127, 0, 0, 1}, 30000}, {{192, 168, 1, 20}, 30000}, {{127, 0, 0, 1}, 4444}}));
  EXPECT_EQ(s.json, (std::vector<UdpEndpoint>{{{10, 0, 0, 7}, 30001}, {{127, 0, 0, 1}, 30001}}));
  EXPECT_EQ(endpoints_text(s.outgauge), "127.0.0.1:30000, 192.168.1.20:30000, 127.0.0.1:4444");
}

TEST(TelemetrySettings, ABadValueEndsTheStartUpNamingTheKey) {
  const struct {
    const char* entry;
    const char* error;
  } cases[] = {
      {"outgauge = 127.0.0.1",
       "velodial.ini, line 2: key \"outgauge\" in section [Telemetry]: \"127.0.0.1\" has no port: "
       "write the address and the port, such as 127.0.0.1:30000"},
      {"json = 300.0.0.1:30001",
       "velodial.ini, line 2: key \"json\" in section [Telemetry]: \"300.0.0.1:30001\": "
       "\"300.0.0.1\" is not an IPv4 address such as 192.168.1.20 (or localhost); names are not "
       "looked up"},
      {"outgauge = 127.0.0.1:30000, 127.0.0.1",
       "velodial.ini, line 2: key \"outgauge\" in section [Telemetry]: \"127.0.0.1\" has no port: "
       "write the address and the port, such as 127.0.0.1:30000"},
      {"json = 127.0.0.1:30001,,10.0.0.7:30001",
       "velodial.ini, line 2: key \"json\" in section [Telemetry]: \"127.0.0.1:30001,,10.0.0.7:"
       "30001\" has an empty place in its list: write the addresses separated by commas, such as "
       "127.0.0.1:30000, 192.168.1.20:30000"},
      {"json = 127.0.0.1:30001,",
       "velodial.ini, line 2: key \"json\" in section [Telemetry]: \"127.0.0.1:30001,\" has an "
       "empty place in its list: write the addresses separated by commas, such as "
       "127.0.0.1:30000, 192.168.1.20:30000"},
      {"outgauge = localhost:30000, 127.0.0.1:30000",
       "velodial.ini, line 2: key \"outgauge\" in section [Telemetry]: 127.0.0.1:30000 is listed "
       "twice in \"localhost:30000, 127.0.0.1:30000\""},
      {"outgauge_id = seven",
       "velodial.ini, line 2: key \"outgauge_id\" in section [Telemetry]: \"seven\" is not an "
       "integer"},
      {"outgauge_id = 2147483648",
       "velodial.ini, line 2: key \"outgauge_id\" in section [Telemetry]: \"2147483648\" is out "
       "of range"},
      {"fuel_capacity = 0",
       "velodial.ini, line 2: key \"fuel_capacity\" in section [Telemetry]: \"0\" is not a tank's "
       "capacity in US gallons (a number above 0)"},
      {"fuel_capacity = -40",
       "velodial.ini, line 2: key \"fuel_capacity\" in section [Telemetry]: \"-40\" is not a "
       "tank's capacity in US gallons (a number above 0)"},
      {"fuel_capacity = 1e999",
       "velodial.ini, line 2: key \"fuel_capacity\" in section [Telemetry]: \"1e999\" is not a "
       "number"},
      {"fuel_capacity = forty",
       "velodial.ini, line 2: key \"fuel_capacity\" in section [Telemetry]: \"forty\" is not a "
       "number"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.entry);
    EXPECT_EQ(settings_error([&] { read(std::string("[Telemetry]\n") + c.entry + "\n"); }),
              c.error);
  }
}

// ---------------------------------------------------------------------------
// OutGauge

std::uint32_t u32_at(const outgauge::Packet& p, std::size_t at) {
  // Each byte is widened to unsigned before the shift; as a plain int, a byte of 0x80 or more
  // shifted by 24 would reach the sign bit. Bytes 04 03 02 01 give 0x01020304 on any machine.
  return static_cast<std::uint32_t>(p[at]) | static_cast<std::uint32_t>(p[at + 1]) << 8 |
         static_cast<std::uint32_t>(p[at + 2]) << 16 | static_cast<std::uint32_t>(p[at + 3]) << 24;
}
float float_at(const outgauge::Packet& p, std::size_t at) {
  // Reinterprets the four bytes as a float without converting the number: the bits 0x3f800000
  // become 1.0f, not 1065353216.
  return std::bit_cast<float>(u32_at(p, at));
}
std::string text_at(const outgauge::Packet& p, std::size_t at, std::size_t size) {
  // The explicit size keeps zero bytes in the string, so the padding after a short text can be
  // compared as well.
  return std::string(reinterpret_cast<const char*>(p.data() + at), size);
}

// The common starting point for the encoder and JSON tests, which change single fields of it.
// Neighbouring values differ, so two swapped fields would show up.
TelemetrySample cockpit_sample() {
  TelemetrySample s;
  s.time_ms = 123456789;
  s.cockpit_in_view = true;
  s.readings = DashboardReadings{.rpm = 9500,
                                 .boost = 52,
                                 .temp = 212,
                                 .fuel = 30.0,
                                 .mph = 187,
                                 .gear = 3,
                                 .f_rollbar = 2,
                                 .r_rollbar = 5,
                                 .brake = 4,
                                 .boost_knob = 7};
  // Deliberately not the 52 of the boost reading, so a test can tell which of the two an output
  // carries.
  s.cur_boost = 48.5;
  s.rev_light = true;
  s.clutch_held = false;
  return s;
}

TEST(OutGauge, EveryFieldInItsPlaceAndUnit) {
  outgauge::Packet p;
  p.fill(0xee);  // nothing of an earlier packet may stay
  // The four bytes of this id are all different, so a wrong byte order cannot go unnoticed.
  outgauge::encode(cockpit_sample(), 0x01020304, 40.0, p);

  EXPECT_EQ(p.size(), 96u);
  EXPECT_EQ(u32_at(p, 0), 123456789u);
  EXPECT_EQ(text_at(p, 4, 4), "ICR2");
  EXPECT_EQ(p[8] | p[9] << 8, 8192);  // turbo; neither km/h nor bar
  EXPECT_EQ(p[10], 4);                // third gear: 0 reverse, 1 neutral, 2 first
  EXPECT_EQ(p[11], 0);
  // Miles per hour become metres per second: 187 * 0.44704 is about 83.6.
  EXPECT_FLOAT_EQ(float_at(p, 12), static_cast<float>(187 * 0.44704));
  EXPECT_FLOAT_EQ(float_at(p, 16), 9500.0f);
  // The packet carries the smoothed boost, converted from inches of mercury to bar: 48.5 *
  // 0.0338639 is about 1.64. The raw reading of 52 would give about 1.76.
  EXPECT_FLOAT_EQ(float_at(p, 20), static_cast<float>(48.5 * 0.0338639));
  EXPECT_FLOAT_EQ(float_at(p, 24), 100.0f);  // 212 °F
  EXPECT_FLOAT_EQ(float_at(p, 28), 0.75f);   // 30 of 40 gallons
  // With the buffer filled beforehand, a zero here proves that the encoder writes the field rather
  // than skipping it.
  EXPECT_EQ(float_at(p, 32), 0.0f);
  EXPECT_EQ(float_at(p, 36), 0.0f);
  EXPECT_EQ(u32_at(p, 40), 1u);  // the shift light exists
  EXPECT_EQ(u32_at(p, 44), 1u);  // and is on
  EXPECT_EQ(float_at(p, 48), 0.0f);
  EXPECT_EQ(float_at(p, 52), 0.0f);
  // The clutch position, zero because the sample's clutch is not held; the next test expects 1.0
  // in this place when it is.
  EXPECT_EQ(float_at(p, 56), 0.0f);
  EXPECT_EQ(text_at(p, 60, 16), std::string("ICR2") + std::string(12, '\0'));
  // The gear again, this time as the dashboard's own digit: "3" here, against the shifted number 4
  // in byte 10.
  EXPECT_EQ(text_at(p, 76, 16), std::string("3") + std::string(15, '\0'));
  EXPECT_EQ(u32_at(p, 92), 0x01020304u);
  // Little-endian whatever the machine: the lowest byte first.
  EXPECT_EQ(p[92], 0x04);
  EXPECT_EQ(p[0], 123456789 & 0xff);
}

TEST(OutGauge, GearsLightsClutchFuelAndId) {
  const struct {
    const char* name;
    std::function<void(TelemetrySample&)> change;
    double fuel_capacity;
    std::int32_t id;
    std::size_t at;
    // Floats are listed by their bit pattern, so one column serves integer and float fields alike,
    // and the comparison is exact.
    std::uint32_t expected_bits;
  } cases[] = {
      {"gear 0 is neutral", [](TelemetrySample& s) { s.readings.gear = 0; }, 40, 0, 10, 1},
      {"gear 9", [](TelemetrySample& s) { s.readings.gear = 9; }, 40, 0, 10, 10},
      {"rev light off", [](TelemetrySample& s) { s.rev_light = false; }, 40, 0, 44, 0},
      {"clutch held", [](TelemetrySample& s) { s.clutch_held = true; }, 40, 0, 56,
       std::bit_cast<std::uint32_t>(1.0f)},
      {"more fuel than the tank holds is a full tank",
       [](TelemetrySample& s) { s.readings.fuel = 99.99; }, 40, 0, 28,
       std::bit_cast<std::uint32_t>(1.0f)},
      {"fuel of another tank", [](TelemetrySample& s) { s.readings.fuel = 10; }, 80, 0, 28,
       std::bit_cast<std::uint32_t>(0.125f)},
      {"negative id", [](TelemetrySample&) {}, 40, -1, 92, 0xffffffffu},
      {"freezing", [](TelemetrySample& s) { s.readings.temp = 32; }, 40, 0, 24, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TelemetrySample s = cockpit_sample();
    c.change(s);
    outgauge::Packet p{};
    outgauge::encode(s, c.id, c.fuel_capacity, p);
    // The gear is a single byte. Reading four bytes from offset 10 would also take in byte 11 and
    // the first half of the speed at offset 12.
    const std::uint32_t got = c.at == 10 ? p[10] : u32_at(p, c.at);
    EXPECT_EQ(got, c.expected_bits);
  }
  TelemetrySample two_digits = cockpit_sample();
  two_digits.readings.gear = 12;  // never shown by the game, but it fits
  outgauge::Packet p{};
  outgauge::encode(two_digits, 0, 40, p);
  // The length 3 is needed on both sides to compare the zero after the digits; without it the
  // literal would end at "12".
  EXPECT_EQ(text_at(p, 76, 3), std::string("12\0", 3));
}

// ---------------------------------------------------------------------------
// JSON

TEST(TelemetryJson, TheReadingsUnderTheirNames) {
  // One writer is used for all three objects, long, short and longest, so text left over from an
  // earlier call would show.
  TelemetryJson json;
  TelemetrySample s = cockpit_sample();
  s.readings.fuel = 10 * 3 + 2 + 0.1 * 7 + 0.01 * 5;  // composed as the reader does
  // The whole string is compared, which fixes the order of the keys too. The rev light and the
  // clutch are in the sample but not in this object.
  EXPECT_EQ(json.write(s),
            "{\"time_ms\":123456789,\"cockpit\":true,\"rpm\":9500,\"boost\":52,\"temp\":212,"
            "\"fuel\":32.75,\"mph\":187,\"gear\":3,\"f_rollbar\":2,\"r_rollbar\":5,\"brake\":4,"
            "\"boost_knob\":7,\"cur_boost\":48.5}");

  // Outside the cockpit view only the time and the flag.
  TelemetrySample away;
  away.time_ms = 42;
  EXPECT_EQ(json.write(away), "{\"time_ms\":42,\"cockpit\":false}");

  // A knob with no reading, a boost that is not a number; the largest
  // values of every field still fit.
  s.readings.boost_knob.reset();
  // JSON has no way to write NaN, so the value must turn into null to keep the object readable.
  s.cur_boost = std::numeric_limits<double>::quiet_NaN();
  s.readings.rpm = std::numeric_limits<int>::min();
  // A double can need 17 significant digits, and with sign, point and exponent this one takes 24
  // characters, far more than a real fuel reading.
  s.readings.fuel = -1.2345678901234568e300;
  s.time_ms = std::numeric_limits<std::uint32_t>::max();
  EXPECT_EQ(json.write(s),
            "{\"time_ms\":4294967295,\"cockpit\":true,\"rpm\":-2147483648,\"boost\":52,"
            "\"temp\":212,\"fuel\":-1.2345678901234568e+300,\"mph\":187,\"gear\":3,"
            "\"f_rollbar\":2,\"r_rollbar\":5,\"brake\":4,\"boost_knob\":null,\"cur_boost\":null}");
}

// The fuel as its LCD shows it, the smoothed boost to a tenth: never the
// binary fractions' noise of a sum of digits.
TEST(TelemetryJson, NumbersAsTheDashboardShowsThem) {
  struct Case {
    const char* what;
    double fuel;
    double cur_boost;
    const char* fuel_text;
    const char* boost_text;
  };
  // Fuel is rounded to two places and boost to one: 51.56 becomes 51.6, and 99.996 carries over to
  // 100.00. Rounding -0.01 would normally leave "-0.0", so the sign has to be dropped.
  const Case cases[] = {
      {"a sum of digits", 10 * 4 + 5 + 0.1 * 1 + 0.01 * 2, 51.55 + 0.01, "45.12", "51.6"},
      {"whole numbers", 40, 30, "40.00", "30.0"},
      {"an empty tank, no boost", 0, 0, "0.00", "0.0"},
      {"rounded up", 99.995 + 0.001, 99.96, "100.00", "100.0"},
      {"a negative nothing has no sign", -1e-300, -0.01, "0.00", "0.0"},
      {"too large for places keeps the shortest", 1e300, 2.5e200, "1e+300", "2.5e+200"},
  };
  TelemetryJson json;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TelemetrySample s = cockpit_sample();
    s.readings.fuel = c.fuel;
    s.cur_boost = c.cur_boost;
    const std::string text(json.write(s));
    // The character after the number is part of the search. Without it "30.0" would also be found
    // in "30.00", and extra decimals would pass.
    EXPECT_NE(text.find(std::string("\"fuel\":") + c.fuel_text + ","), std::string::npos) << text;
    EXPECT_NE(text.find(std::string("\"cur_boost\":") + c.boost_text + "}"), std::string::npos)
        << text;
  }
}

// ---------------------------------------------------------------------------
// Saying failures once

TEST(DeliveryWatch, SaysTheFirstFailureAndTheRecoveryOnly) {
  using News = DeliveryWatch::News;
  DeliveryWatch watch;
  // A success before any failure is no recovery, so nothing is said.
  EXPECT_EQ(watch.sent(0), News::none);
  EXPECT_EQ(watch.failed(1), News::failing);
  // Nothing listening: every other send fails; nothing more is said.
  for (int tick = 0; tick < 100; ++tick) {
    const double now = 1 + 0.05 * tick;
    // Even ticks succeed and odd ones fail, so a failure comes every 0.1 seconds and no success
    // may count as a recovery. The conditional makes just one of the two calls per tick.
    EXPECT_EQ(tick % 2 == 0 ? watch.sent(now) : watch.failed(now), News::none) << tick;
  }
  // The last failing tick is 99, at 1 + 4.95 = 5.95 seconds. The quiet time is counted from here,
  // so the recovery is due at 15.95.
  const double last_failure = 1 + 0.05 * 99;
  // Sends go through, but not yet for long enough.
  EXPECT_EQ(watch.sent(last_failure + 9.9), News::none);
  EXPECT_TRUE(watch.failing());
  // Exactly 10 seconds is enough. The news is the return value of a successful send, so it comes
  // with that send and not at the moment the time runs out.
  EXPECT_EQ(watch.sent(last_failure + 10), News::working_again);
  EXPECT_FALSE(watch.failing());
  EXPECT_EQ(watch.sent(last_failure + 11), News::none);
  // A new failure after that is said again.
  EXPECT_EQ(watch.failed(last_failure + 12), News::failing);
}

}  // namespace
}  // namespace velodial
