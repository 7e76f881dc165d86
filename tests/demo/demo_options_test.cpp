// The demo's command line.

#include "tools/demo/demo_options.h"

#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

#include "demo_states.h"

namespace velodial::demo {
namespace {

using Args = std::vector<std::string>;

// An empty list stands for a command line without arguments, so the values up to the frame time
// are the ones a plain start gets. The last two checks parse lists of their own, because nothing
// carries over from one call to the next.
TEST(DemoOptions, DefaultsAreTheEmulatorsWindowDrivingItself) {
  const DemoOptions o = parse_demo_options({});
  EXPECT_EQ(o.action, DemoOptions::Action::run);
  EXPECT_EQ(o.width, 640);
  EXPECT_EQ(o.height, 400);
  EXPECT_FALSE(o.frozen);
  EXPECT_FALSE(o.changes_only);
  EXPECT_EQ(o.state.view, View::cockpit);
  EXPECT_EQ(o.frame_ms, 50);
  EXPECT_TRUE(parse_demo_options({"--frozen", "--draw-changes-only"}).changes_only);
  EXPECT_EQ(parse_demo_options({"--frame-ms", "2"}).frame_ms, 2);
}

// Both spellings are mixed on purpose: the value as the next word and the value after an equals
// sign. The -1 after --front-rollbar must be taken as that option's value, although it starts with
// a dash like an option.
TEST(DemoOptions, AFrozenStateTakesEveryDashboardValue) {
  const DemoOptions o = parse_demo_options({"--frozen",
                                            "--size",
                                            "800x600",
                                            "--rpm",
                                            "850",
                                            "--boost=42",
                                            "--temp",
                                            "195",
                                            "--fuel",
                                            "12.34",
                                            "--mph",
                                            "187",
                                            "--gear",
                                            "0",
                                            "--front-rollbar",
                                            "-1",
                                            "--rear-rollbar=7",
                                            "--brake",
                                            "3",
                                            "--knob",
                                            "9",
                                            "--view",
                                            "chase"});
  EXPECT_TRUE(o.frozen);
  EXPECT_EQ(o.width, 800);
  EXPECT_EQ(o.height, 600);
  EXPECT_EQ(o.state.rpm, 850);
  EXPECT_EQ(o.state.boost, 42);
  EXPECT_EQ(o.state.temp, 195);
  // Fuel is held as a whole number of hundredths, so 12.34 becomes 1234 and can be compared
  // exactly.
  EXPECT_EQ(o.state.fuel_hundredths, 1234);
  EXPECT_EQ(o.state.mph, 187);
  EXPECT_EQ(o.state.gear, 0);
  EXPECT_EQ(o.state.front_rollbar, -1);
  EXPECT_EQ(o.state.rear_rollbar, 7);
  EXPECT_EQ(o.state.brake, 3);
  EXPECT_EQ(o.state.knob, 9);
  EXPECT_EQ(o.state.view, View::chase);
}

TEST(DemoOptions, LayoutAndSessionOptions) {
  const DemoOptions session = parse_demo_options(
      {"--layout", "a.ini", "--session-pictures=out", "--seed", "42", "--size", "320x200"});
  // One option sets two fields: which action runs, and the path it writes to.
  EXPECT_EQ(session.action, DemoOptions::Action::session_pictures);
  EXPECT_EQ(session.layout_file, "a.ini");
  EXPECT_EQ(session.output, "out");
  EXPECT_EQ(session.seed, 42u);
  EXPECT_EQ(session.width, 320);
  const DemoOptions reader = parse_demo_options({"--write-reader-layout", "dash.ini"});
  EXPECT_EQ(reader.action, DemoOptions::Action::write_reader_layout);
  EXPECT_EQ(reader.output, "dash.ini");
  EXPECT_TRUE(reader.layout_file.empty());
  // The seed is compared as unsigned, so a minus sign has to be refused rather than wrap round to
  // a huge seed.
  EXPECT_THROW(parse_demo_options({"--seed", "-1"}), CommandLineError);
  // An option that needs a value is an error when it is the last word.
  EXPECT_THROW(parse_demo_options({"--layout"}), CommandLineError);
}

TEST(DemoOptions, FuelIsReadAsShown) {
  // A single decimal counts tenths: 12.3 is 12 * 100 + 30 = 1230, while 0.05 is only 5. The
  // leading zero of 05.10 changes nothing, giving 510.
  const std::vector<std::pair<std::string, int>> cases = {
      {"0", 0}, {"7", 700}, {"12.3", 1230}, {"0.05", 5}, {"99.99", 9999}, {"05.10", 510}};
  for (const auto& [text, hundredths] : cases) {
    SCOPED_TRACE(text);
    EXPECT_EQ(parse_demo_options({"--fuel", text}).state.fuel_hundredths, hundredths);
  }
}

TEST(DemoOptions, PrintActions) {
  EXPECT_EQ(parse_demo_options({"--print-layout"}).action, DemoOptions::Action::print_layout);
  EXPECT_EQ(parse_demo_options({"--print-reference-pixels"}).action,
            DemoOptions::Action::print_reference_pixels);
  EXPECT_EQ(parse_demo_options({"--help"}).action, DemoOptions::Action::help);
}

TEST(DemoOptions, RejectsWhatTheDashboardCannotShow) {
  // Many rows sit one step past a limit: rpm 10000, fuel 100 (99.99 is accepted above), knob 0 and
  // 10, frame time 0 and 1001. Gear refuses -1, though the front rollbar accepts it. Fuel needs
  // digits on both sides of its point, and --frozen takes no value.
  const std::vector<Args> bad = {
      {"--rpm", "10000"},  {"--rpm", "-1"},           {"--rpm", "12a"},
      {"--boost", "100"},  {"--temp", "1000"},        {"--fuel", "100"},
      {"--fuel", "1.234"}, {"--fuel", "1."},          {"--fuel", "-1"},
      {"--fuel", ".5"},    {"--mph", "1000"},         {"--gear", "10"},
      {"--gear", "-1"},    {"--front-rollbar", "-2"}, {"--rear-rollbar", "8"},
      {"--brake", "8"},    {"--knob", "0"},           {"--knob", "10"},
      {"--view", "side"},  {"--size", "0x400"},       {"--size", "640"},
      {"--size", "640x"},  {"--size", "x400"},        {"--size", "640*400"},
      {"--rpm"},           {"--speed", "100"},        {"extra"},
      {"--frozen=yes"},    {"--frame-ms", "0"},       {"--frame-ms", "1001"},
  };
  for (const Args& args : bad) {
    std::string joined;
    for (const std::string& a : args) joined += a + " ";
    SCOPED_TRACE(joined);
    // Another exception type fails here just as no exception does.
    EXPECT_THROW(parse_demo_options(args), CommandLineError);
  }
}

TEST(DemoOptions, ErrorsNameTheOption) {
  // The exception is caught by hand because its text is examined: it must hold both the option and
  // the refused value.
  try {
    parse_demo_options({"--knob", "12"});
    FAIL() << "no error";
  } catch (const CommandLineError& e) {
    EXPECT_NE(std::string(e.what()).find("--knob"), std::string::npos) << e.what();
    EXPECT_NE(std::string(e.what()).find("12"), std::string::npos) << e.what();
  }
}

TEST(DemoOptions, FrozenArgumentsReadBackAsTheSameState) {
  DemoState busy = cockpit_state(9500, 42, 210, 1205, 187, 3, -1, 7, 0, 9);
  busy.view = View::chase;
  DemoState nearly_empty;
  // Seven hundredths must be written as 0.07; without the inner zero, 0.7 would read back as 70.
  nearly_empty.fuel_hundredths = 7;
  for (const DemoState& state : {DemoState{}, busy, nearly_empty}) {
    const DemoOptions o = parse_demo_options(frozen_demo_arguments(state, 800, 600));
    EXPECT_TRUE(o.frozen);
    EXPECT_EQ(o.width, 800);
    EXPECT_EQ(o.height, 600);
    const DemoState& r = o.state;
    // The tuples compare by position, so a field added to the state belongs in both lists at the
    // same place. The state's distance is not compared.
    EXPECT_EQ(
        std::tie(r.rpm, r.boost, r.temp, r.fuel_hundredths, r.mph, r.gear, r.front_rollbar,
                 r.rear_rollbar, r.brake, r.knob, r.view),
        std::tie(state.rpm, state.boost, state.temp, state.fuel_hundredths, state.mph, state.gear,
                 state.front_rollbar, state.rear_rollbar, state.brake, state.knob, state.view));
  }
}

}  // namespace
}  // namespace velodial::demo
