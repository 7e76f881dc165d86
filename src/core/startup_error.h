#pragma once

#include <stdexcept>
#include <string>

namespace velodial {

// Why the start-up cannot go on: `main` prints the message on the error
// stream and ends with status 1. A problem already told where it was found
// (a missing settings file is said on the output stream, right after the
// line that looked for it) is thrown as `told()` and prints nothing more.
// Settings and audio problems are of this kind; a settings file edited
// while Velodial runs is reported the same way, and the run goes on.
class StartupError : public std::runtime_error {
 public:
  explicit StartupError(const std::string& message) : std::runtime_error(message) {}

  static StartupError told() { return StartupError(); }
  // Whether the message has been printed already.
  bool is_told() const { return told_; }

 private:
  StartupError() : std::runtime_error("(told where it was found)"), told_(true) {}

  bool told_ = false;
};

// Prints the problem on the error stream unless it was told already.
void say_startup_error(const StartupError& error);

}  // namespace velodial
