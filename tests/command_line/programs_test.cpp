// Each program's own options as a driver types them: the usage and the
// version on standard output with status 0, and a command line it cannot run
// with refused in one line on the error stream, with status 2 and a pointer
// to --help, before anything else happens.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "child_process.h"
#include "scratch_dir.h"

namespace velodial::test {
namespace {

// The name is used twice: in the trace labels, and as the text each program must print about
// itself, so it has to match what the binary calls itself in its messages.
struct Program {
  const char* name;
  const char* binary;
};

// The paths are macros that the build has to define as string literals; without them this file
// does not compile.
const Program kVelodial{"velodial", VELODIAL_BINARY};
const Program kCheck{"velodial_check", VELODIAL_CHECK_BINARY};
const Program kDemo{"velodial_demo", VELODIAL_DEMO_BINARY};

TEST(ProgramOptions, HelpAndVersionAnswerAndEnd) {
  const struct {
    Program program;
    std::vector<std::string> args;
    // Compared with the whole first line, not as a prefix, so a word added to a usage line fails
    // its case.
    std::string first_line;
  } cases[] = {
      {kVelodial, {"--help"}, "Usage: velodial"},
      {kVelodial, {"-h"}, "Usage: velodial"},
      {kVelodial, {"--version"}, std::string("velodial ") + VELODIAL_VERSION},
      // Help comes first, whatever else is asked.
      {kVelodial, {"--init", "--help"}, "Usage: velodial"},
      {kCheck, {"--help"}, "Usage: velodial_check PICTURE"},
      {kCheck, {"-h"}, "Usage: velodial_check PICTURE"},
      {kCheck, {"--version"}, std::string("velodial_check ") + VELODIAL_VERSION},
      {kDemo, {"--help"}, "Usage: velodial_demo [options]"},
      {kDemo, {"--version"}, std::string("velodial_demo ") + VELODIAL_VERSION},
  };
  const ScratchDir dir("options");
  for (const auto& c : cases) {
    // front() needs at least one argument in every case. Only that first one is in the label, so
    // the "--init", "--help" case is traced as "velodial --init".
    SCOPED_TRACE(std::string(c.program.name) + " " + c.args.front());
    const ProcessResult r = run_process(c.program.binary, c.args, dir.path());
    EXPECT_EQ(r.exit_status, 0);
    EXPECT_EQ(r.err, "");
    const std::vector<std::string> lines = lines_of(r.out);
    // An assertion, because front() on an empty vector is undefined. It leaves the whole test, so
    // later cases do not run.
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.front(), c.first_line);
    // The usage may run on for more lines, but the version must be the only one.
    if (c.args.front() == "--version") {
      EXPECT_EQ(lines.size(), 1u);
    }
  }
}

TEST(ProgramOptions, AWrongCommandLineIsRefusedInOneLine) {
  const struct {
    Program program;
    std::vector<std::string> args;
    std::string why;
  } cases[] = {
      {kVelodial, {"--bogus"}, "unknown option \"--bogus\""},
      {kVelodial, {"-platform", "xcb"}, "unknown option \"-platform\""},
      {kVelodial, {"config"}, "unexpected argument \"config\""},
      {kVelodial, {"--version=2"}, "--version takes no value"},
      {kVelodial, {"--init", "a", "b"}, "--init takes one folder"},
      {kVelodial, {"--init", ""}, "--init needs a folder name, not \"\""},
      {kCheck, {"--bogus", "picture.png"}, "unknown option \"--bogus\""},
      {kCheck, {"-x"}, "unknown option \"-x\""},
      {kDemo, {"--bogus"}, "unknown option \"--bogus\""},
      {kDemo, {"--rpm"}, "--rpm needs a value"},
      {kDemo, {"--rpm", "10000"}, "--rpm needs a whole number from 0 to 9999, not \"10000\""},
  };
  // One directory serves all cases, so the emptiness check at the end covers every run but cannot
  // tell which case left something behind.
  const ScratchDir dir("options");
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.program.name) + " " + c.args.front());
    const ProcessResult r = run_process(c.program.binary, c.args, dir.path());
    EXPECT_EQ(r.exit_status, 2);
    EXPECT_EQ(r.out, "");
    // Comparing whole vectors checks the text and the line count at once. The last case expects
    // exactly: velodial_demo: --rpm needs a whole number from 0 to 9999, not "10000" (see
    // velodial_demo --help).
    EXPECT_EQ(lines_of(r.err), std::vector<std::string>{std::string(c.program.name) + ": " + c.why +
                                                        " (see " + c.program.name + " --help)"});
  }
  // Refused before anything was made.
  EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

}  // namespace
}  // namespace velodial::test
