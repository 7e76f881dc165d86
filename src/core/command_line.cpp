/*
 * Walks the arguments once, left to right, and hands each to its callback as soon as it is
 * understood. Callbacks for earlier arguments have therefore already run when a later one throws.
 * The remaining functions build the error and version texts and print usage lines through the
 * console.
 */
#include "core/command_line.h"

#include <algorithm>
#include <optional>

#include "core/console.h"
#include "core/version.h"

namespace velodial {

void parse_command_line(const std::vector<std::string>& args,
                        const std::vector<CommandLineOption>& options,
                        const std::function<void(std::string_view)>& plain) {
  const auto take_plain = [&plain](std::string_view arg) {
    if (!plain) throw CommandLineError("unexpected argument \"" + std::string(arg) + "\"");
    plain(arg);
  };
  bool options_ended = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string_view arg = args[i];
    // A lone "-" conventionally stands for a file (standard input); it is
    // no option.
    if (options_ended || arg.size() < 2 || arg.front() != '-') {
      take_plain(arg);
      continue;
    }
    if (arg == "--") {
      options_ended = true;
      continue;
    }
    std::string_view name = arg;
    std::optional<std::string_view> value;
    // Only the first "=" splits: "--title=a=b" gives the value "a=b", and "--rpm=" gives an empty
    // value that still counts as given.
    if (const std::size_t eq = arg.find('='); eq != std::string_view::npos) {
      name = arg.substr(0, eq);
      value = arg.substr(eq + 1);
    }
    // Names must match whole, so "-ab" is not split into "-a" and "-b".
    const auto option = std::find_if(options.begin(), options.end(), [name](const auto& o) {
      return std::find(o.names.begin(), o.names.end(), name) != o.names.end();
    });
    if (option == options.end()) {
      throw CommandLineError("unknown option \"" + std::string(arg) + "\"");
    }
    if (!option->takes_value) {
      if (value) throw CommandLineError(std::string(name) + " takes no value");
      option->take(name, {});
      continue;
    }
    if (!value) {
      if (i + 1 >= args.size()) throw CommandLineError(std::string(name) + " needs a value");
      // The next argument is taken as it stands, even with a leading "-", so "--offset -5" passes
      // "-5". Advancing i keeps the loop from reading it again.
      value = args[++i];
    }
    option->take(name, *value);
  }
}

std::string command_line_error_line(std::string_view program, const CommandLineError& error) {
  const std::string name(program);
  return name + ": " + error.what() + " (see " + name + " --help)";
}

std::string version_line(std::string_view program) {
  return std::string(program) + " " + velodial_version();
}

void say_lines(const std::vector<std::string>& lines) {
  for (const std::string& line : lines) say(line);
}

}  // namespace velodial
