#pragma once

// The command line of Velodial's programs: options by name, each either a
// flag or taking one value, and plain arguments.

#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace velodial {

// A command line a program cannot run with; the message says why in one line.
class CommandLineError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The status a program ends with when its command line is wrong, as usual
// for command-line programs: apart from 1, which means the program ran and
// failed.
inline constexpr int kCommandLineErrorStatus = 2;

struct CommandLineOption {
  // "--size", and any other name for the same option ("-h" for "--help").
  std::vector<std::string_view> names;
  // A value follows as the next argument or after "=" ("--rpm 850",
  // "--rpm=850"); a flag takes none.
  bool takes_value = false;
  // Called with the name as written and the value (empty for a flag); may
  // throw CommandLineError.
  std::function<void(std::string_view name, std::string_view value)> take;
};

// Reads the arguments after the program name in order. An argument that
// starts with "-" names an option; any other one, and every one after "--",
// is handed to `plain`. Throws CommandLineError on an unknown option, a flag
// given a value, a missing value, or a plain argument when `plain` is empty.
void parse_command_line(const std::vector<std::string>& args,
                        const std::vector<CommandLineOption>& options,
                        const std::function<void(std::string_view)>& plain = {});

// The one line that tells what was wrong and where to read more:
// `velodial: unknown option "--x" (see velodial --help)`.
std::string command_line_error_line(std::string_view program, const CommandLineError& error);

// "velodial 2.0": the program's name and the project's version.
std::string version_line(std::string_view program);

// Prints a usage text line by line.
void say_lines(const std::vector<std::string>& lines);

}  // namespace velodial
