/*
 * Turns the demo's command line into a DemoOptions, and a dashboard state back into such a command
 * line. parse_demo_options starts from the defaults and passes parse_command_line a table of
 * setters that write straight into that one object. Numbers, sizes and view names go through
 * helpers that throw CommandLineError before the field is stored. frozen_demo_arguments writes
 * option names, units and view words that the table must be able to read back, so the two have to
 * change together.
 */
#include "tools/demo/demo_options.h"

#include <charconv>
#include <cmath>
#include <functional>
#include <optional>
#include <string_view>

#include "core/command_line.h"

namespace velodial::demo {
namespace {

// Accepts the text only if the whole of it is one int. Empty text, a lone "+", trailing characters
// ("12a") and values too large for int all give nullopt.
std::optional<int> to_int(std::string_view text) {
  int value = 0;
  const char* end = text.data() + text.size();
  // std::from_chars takes a minus sign but no plus, so a plus is dropped here. Only the front of
  // the view moves, so `end` stays right.
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  const auto [ptr, ec] = std::from_chars(text.data(), end, value);
  if (text.empty() || ec != std::errc() || ptr != end) return std::nullopt;
  return value;
}

int int_in_range(std::string_view option, std::string_view text, int low, int high) {
  // An unreadable number and one out of range end in the same message; `!value` is tested first
  // because the comparisons dereference it.
  const std::optional<int> value = to_int(text);
  if (!value || *value < low || *value > high) {
    throw CommandLineError(std::string(option) + " needs a whole number from " +
                           std::to_string(low) + " to " + std::to_string(high) + ", not \"" +
                           std::string(text) + "\"");
  }
  return *value;
}

// Fuel as shown: up to two digits, a point and up to two decimals.
int fuel_hundredths(std::string_view option, std::string_view text) {
  // Without a point, substr(0, npos) makes the whole text the integer part and the decimals stay
  // empty.
  const std::size_t point = text.find('.');
  const std::string_view whole = text.substr(0, point);
  const std::string_view decimals =
      point == std::string_view::npos ? std::string_view() : text.substr(point + 1);
  // Checking the characters here also refuses signs, which to_int would let through, and a second
  // point: "1.2.3" leaves "2.3" as decimals.
  const bool digits_only = [&] {
    for (std::string_view part : {whole, decimals}) {
      for (char c : part) {
        if (c < '0' || c > '9') return false;
      }
    }
    return true;
  }();
  // Both sides of a point need a digit, so ".5" and "5." are refused. Past this test each part is
  // one or two digits, or absent decimals, which is why to_int can be dereferenced below without a
  // check.
  if (!digits_only || whole.empty() || whole.size() > 2 || decimals.size() > 2 ||
      (point != std::string_view::npos && decimals.empty())) {
    throw CommandLineError(std::string(option) + " needs a number from 0 to 99.99, not \"" +
                           std::string(text) + "\"");
  }
  int hundredths = *to_int(whole) * 100;
  // A single decimal counts tenths: "32.7" gives 3200 + 7 * 10 = 3270, while "32.07" gives 3200 +
  // 7 = 3207. The largest result is 9999.
  if (!decimals.empty()) hundredths += *to_int(decimals) * (decimals.size() == 1 ? 10 : 1);
  return hundredths;
}

void window_size(std::string_view text, DemoOptions& options) {
  // Splits at the first x, so "640x400x2" fails because "400x2" is not a number.
  const std::size_t x = text.find_first_of("xX");
  // Without the npos test a text with no x would be used whole for both sides, and "640" would
  // pass as 640x640.
  const std::optional<int> w =
      x == std::string_view::npos ? std::nullopt : to_int(text.substr(0, x));
  const std::optional<int> h =
      x == std::string_view::npos ? std::nullopt : to_int(text.substr(x + 1));
  // The message below and its range are written out by hand, so they must follow a change of this
  // limit.
  constexpr int kMaxSide = 8192;
  if (!w || !h || *w < 1 || *h < 1 || *w > kMaxSide || *h > kMaxSide) {
    throw CommandLineError("--size needs WIDTHxHEIGHT, each from 1 to 8192, not \"" +
                           std::string(text) + "\"");
  }
  // Stored only once both sides have passed, so a refused size leaves the defaults whole.
  options.width = *w;
  options.height = *h;
}

// The match is exact and in lower case; "Chase" is refused.
View view_named(std::string_view text) {
  if (text == "cockpit") return View::cockpit;
  if (text == "chase") return View::chase;
  throw CommandLineError("--view needs \"cockpit\" or \"chase\", not \"" + std::string(text) +
                         "\"");
}

}  // namespace

DemoOptions parse_demo_options(const std::vector<std::string>& args) {
  DemoOptions options;
  DemoState& s = options.state;
  using Setter = std::function<void(std::string_view option, std::string_view value)>;
  // Builds a setter bound to one field of `options`. The reference stays valid because the setters
  // are used while `options` is still alive in this function.
  auto number = [](int& field, int low, int high) -> Setter {
    return [&field, low, high](std::string_view option, std::string_view value) {
      // int_in_range throws before the assignment, so a refused value leaves the field as it was.
      field = int_in_range(option, value, low, high);
    };
  };
  // There is one action field, so each such setter that runs replaces the action chosen before it.
  auto action = [&options](DemoOptions::Action a) -> Setter {
    return [&options, a](std::string_view, std::string_view) { options.action = a; };
  };
  // Each row gives the spellings of an option, whether it takes a value, and its setter. Setters
  // in rows marked false ignore both arguments.
  parse_command_line(
      args,
      {
          {{"--size"},
           true,
           [&](std::string_view, std::string_view v) { window_size(v, options); }},
          {{"--rpm"}, true, number(s.rpm, 0, 9999)},
          {{"--boost"}, true, number(s.boost, 0, 99)},
          {{"--temp"}, true, number(s.temp, 0, 999)},
          {{"--fuel"},
           true,
           [&](std::string_view o, std::string_view v) {
             // Kept as an int in hundredths, so the state holds the two decimals exactly.
             s.fuel_hundredths = fuel_hundredths(o, v);
           }},
          {{"--mph"}, true, number(s.mph, 0, 999)},
          {{"--gear"}, true, number(s.gear, 0, 9)},
          {{"--front-rollbar"}, true, number(s.front_rollbar, -1, 7)},
          {{"--rear-rollbar"}, true, number(s.rear_rollbar, -1, 7)},
          {{"--brake"}, true, number(s.brake, -1, 7)},
          {{"--knob"}, true, number(s.knob, 1, 9)},
          {{"--view"}, true, [&](std::string_view, std::string_view v) { s.view = view_named(v); }},
          {{"--frozen"}, false, [&](std::string_view, std::string_view) { options.frozen = true; }},
          {{"--frame-ms"},
           true,
           [&](std::string_view o, std::string_view v) {
             // At least 1, since the window passes this to a QTimer, and an interval of 0 would
             // fire on every pass of the event loop.
             options.frame_ms = int_in_range(o, v, 1, 1000);
           }},
          {{"--draw-changes-only"},
           false,
           [&](std::string_view, std::string_view) { options.changes_only = true; }},
          {{"--layout"},
           true,
           [&](std::string_view, std::string_view v) { options.layout_file = std::string(v); }},
          {{"--write-reader-layout"},
           true,
           [&](std::string_view, std::string_view v) {
             // Action and output are set together. --session-pictures uses the same two fields, so
             // whichever setter runs last decides both.
             options.action = DemoOptions::Action::write_reader_layout;
             options.output = std::string(v);
           }},
          {{"--session-pictures"},
           true,
           [&](std::string_view, std::string_view v) {
             options.action = DemoOptions::Action::session_pictures;
             options.output = std::string(v);
           }},
          {{"--seed"},
           true,
           [&](std::string_view o, std::string_view v) {
             // Read as an int, hence the upper limit; the lower limit of 0 keeps the cast from
             // turning a negative number into a huge seed.
             options.seed = static_cast<std::uint64_t>(int_in_range(o, v, 0, 2147483647));
           }},
          {{"--print-layout"}, false, action(DemoOptions::Action::print_layout)},
          {{"--print-reference-pixels"},
           false,
           action(DemoOptions::Action::print_reference_pixels)},
          {{"--help", "-h"}, false, action(DemoOptions::Action::help)},
          {{"--version"}, false, action(DemoOptions::Action::version)},
      });
  return options;
}

// Ranges and defaults are repeated here by hand and must be kept in step with the option table and
// DemoOptions.
std::vector<std::string> demo_usage() {
  return {
      "Usage: velodial_demo [options]",
      "A stand-in for the game in its emulator window, for trying Velodial.",
      "",
      "  --size WxH             client area size (default 640x400); other shapes get black bars",
      "  --view cockpit|chase   the view to start in (default cockpit)",
      "  --frozen               keep the dashboard as given; only keys change it",
      "  --draw-changes-only    draw the window only when its picture changes, not every frame",
      "  --frame-ms N           a new picture every N ms, 1 to 1000 (default 50)",
      "  --rpm N                engine speed, 0 to 9999",
      "  --boost N              boost, 0 to 99",
      "  --temp N               temperature, 0 to 999",
      "  --fuel N.NN            fuel, 0 to 99.99",
      "  --mph N                speed, 0 to 999",
      "  --gear N               gear, 0 (neutral) to 9",
      "  --front-rollbar N      front rollbar bar graph, -1 to 7",
      "  --rear-rollbar N       rear rollbar bar graph, -1 to 7",
      "  --brake N              brake bias bar graph, -1 to 7",
      "  --knob N               boost knob position, 1 to 9",
      "  --layout FILE          draw the dashboard in the layout FILE describes",
      "                         (tools/demo/layouts/README.md); default the bundled one",
      "  --print-layout         print the matching dash_reader.ini and end",
      "  --write-reader-layout FILE",
      "                         write the matching dash_reader.ini to FILE and end",
      "  --session-pictures DIR write one session's pictures at the --size given into DIR",
      "                         (000.png, ...), session.txt with each one's values,",
      "                         dash_reader.ini and cockpit_detection.ini, and end",
      "  --seed N               the session's seed, 0 to 2147483647 (default 1)",
      "  --print-reference-pixels",
      "                         print the matching [Cockpit detection] entries and end",
      "  --help, -h             show this text and end",
      "  --version              show the version and end",
      "",
      "Keys: a shift up, z shift down, v cockpit/chase view, 1/2 front rollbar -/+,",
      "      3/4 rear rollbar -/+, 5/6 brake bias -/+, 7/8 boost knob -/+, Esc quit,",
      "      F2 closes the window and opens a new one, as the emulator does on a",
      "      video-mode change.",
      "Prints \"demo window shown\" once the window is on screen, then one line per key,",
      "for example \"shift up\" and \"gear 3\".",
  };
}

// The values must lie within the ranges parse_demo_options accepts, or the started demo refuses
// them. The state's distance has no option and is not passed on.
std::vector<std::string> frozen_demo_arguments(const DemoState& s, int width, int height) {
  const int cents = s.fuel_hundredths % 100;
  // Hundredths below ten need the padding zero: 3207 becomes "32.07", whereas "32.7" would be read
  // back as 3270.
  const std::string fuel =
      std::to_string(s.fuel_hundredths / 100) + (cents < 10 ? ".0" : ".") + std::to_string(cents);
  // Without --frozen the window's tick would pass the state to the driver, and the dashboard would
  // not stay as given.
  return {"--frozen",
          "--size",
          std::to_string(width) + "x" + std::to_string(height),
          "--rpm",
          std::to_string(s.rpm),
          "--boost",
          std::to_string(s.boost),
          "--temp",
          std::to_string(s.temp),
          "--fuel",
          fuel,
          "--mph",
          std::to_string(s.mph),
          "--gear",
          std::to_string(s.gear),
          "--front-rollbar",
          std::to_string(s.front_rollbar),
          "--rear-rollbar",
          std::to_string(s.rear_rollbar),
          "--brake",
          std::to_string(s.brake),
          "--knob",
          std::to_string(s.knob),
          "--view",
          s.view == View::cockpit ? "cockpit" : "chase"};
}

}  // namespace velodial::demo
