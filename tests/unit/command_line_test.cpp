/*
 * Runs argument lists through parse_command_line and compares what its handlers were given, or the
 * text of the error it throws. The helper read builds a small option table whose handlers append
 * to one list of strings, so a single comparison covers names, values and order. A refused command
 * line leaves read as a CommandLineError, and the record made so far is lost with it.
 */
#include "core/command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace velodial {
namespace {

using Args = std::vector<std::string>;

// What a command line was read as: each option taken as "name=value" (a
// flag as its name alone), each plain argument as "[argument]", in order.
std::vector<std::string> read(const Args& args, bool plain_allowed = true) {
  std::vector<std::string> taken;
  // The handlers hold taken by reference, which works because the parser calls them before read
  // returns. They record the name they receive, so the "-h" and "-s" cases also pin that the
  // spelling typed is passed on, not the first name of the option.
  const auto flag = [&taken](std::string_view name, std::string_view) { taken.emplace_back(name); };
  const auto valued = [&taken](std::string_view name, std::string_view value) {
    taken.push_back(std::string(name) + "=" + std::string(value));
  };
  // The middle field says whether the option takes a value.
  const std::vector<CommandLineOption> options = {
      {{"--help", "-h"}, false, flag},
      {{"--frozen"}, false, flag},
      {{"--rpm"}, true, valued},
      {{"--size", "-s"}, true, valued},
  };
  // Left empty when plain arguments are not allowed; the parser then refuses such an argument
  // instead of calling it.
  std::function<void(std::string_view)> plain;
  if (plain_allowed) {
    plain = [&taken](std::string_view arg) { taken.push_back("[" + std::string(arg) + "]"); };
  }
  parse_command_line(args, options, plain);
  return taken;
}

TEST(CommandLine, ReadsOptionsAndPlainArgumentsInOrder) {
  // "--rpm 850" and "--rpm=850" must give the same record. "--size=" counts as having a value, an
  // empty one, unlike an option that ends the line with nothing after it. Only the first "--" is
  // swallowed; a second one is a plain argument.
  const struct {
    Args args;
    std::vector<std::string> taken;
  } cases[] = {
      {{}, {}},
      {{"--help"}, {"--help"}},
      {{"-h"}, {"-h"}},
      {{"--rpm", "850", "--frozen"}, {"--rpm=850", "--frozen"}},
      {{"--rpm=850"}, {"--rpm=850"}},
      {{"-s", "640x400"}, {"-s=640x400"}},
      // A value is taken as it is, also when it looks like an option.
      {{"--rpm", "-1"}, {"--rpm=-1"}},
      {{"--rpm", "--frozen"}, {"--rpm=--frozen"}},
      {{"--size="}, {"--size="}},
      {{"picture.png", "--frozen", "other"}, {"[picture.png]", "--frozen", "[other]"}},
      // A lone "-" is a name, and "--" ends the options.
      {{"-"}, {"[-]"}},
      {{"--", "--help", "-x"}, {"[--help]", "[-x]"}},
      {{"--frozen", "--", "--"}, {"--frozen", "[--]"}},
  };
  for (const auto& c : cases) {
    std::string joined;
    for (const std::string& a : c.args) joined += a + " ";
    SCOPED_TRACE(joined);
    EXPECT_EQ(read(c.args), c.taken);
  }
}

TEST(CommandLine, RefusesWhatItCannotReadWithOneLineSayingWhy) {
  // An unknown option is quoted as typed, with its "=3" if there is one, while a message about a
  // known option gives the bare name. Names are case-sensitive, so "--HELP" is unknown.
  const struct {
    Args args;
    bool plain_allowed;
    std::string message;
  } cases[] = {
      {{"--speed"}, true, "unknown option \"--speed\""},
      {{"--speed=3"}, true, "unknown option \"--speed=3\""},
      {{"-x"}, true, "unknown option \"-x\""},
      {{"--HELP"}, true, "unknown option \"--HELP\""},
      {{"--help=yes"}, true, "--help takes no value"},
      {{"--frozen", "--rpm"}, true, "--rpm needs a value"},
      {{"extra"}, false, "unexpected argument \"extra\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    try {
      read(c.args, c.plain_allowed);
      // Reached only when read returns normally. Without it a command line that was wrongly
      // accepted would pass the test.
      ADD_FAILURE() << "no error";
    } catch (const CommandLineError& e) {
      EXPECT_EQ(std::string(e.what()), c.message);
    }
  }
}

TEST(CommandLine, TheErrorLineNamesTheProgramAndPointsToItsHelp) {
  EXPECT_EQ(command_line_error_line("velodial", CommandLineError("unknown option \"--x\"")),
            "velodial: unknown option \"--x\" (see velodial --help)");
}

}  // namespace
}  // namespace velodial
