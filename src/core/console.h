#pragma once

#include <string_view>

namespace velodial {

// Every console line goes through these two functions. Each writes the whole
// line and its newline in one call and flushes at once, under one lock, so that
// lines printed by different threads never mix and a reader on a pipe sees each
// line as the event happens.
void say(std::string_view line);
void say_error(std::string_view line);

// Prints `line` on the error stream and ends the process at once with
// `status`: no destructors, no exit handlers, for a state in which they
// cannot run safely (the display gone under several threads). Only the
// first caller prints; any other thread that gets here meanwhile waits for
// the end.
[[noreturn]] void say_error_and_end(std::string_view line, int status);

}  // namespace velodial
