#pragma once

#include <string_view>

namespace velodial {

// Every console line goes through these two functions. Each writes the whole
// line and its newline in one call and flushes at once, under one lock, so that
// lines printed by different threads never mix and a reader on a pipe sees each
// line as the event happens.
void say(std::string_view line);
void say_error(std::string_view line);

}  // namespace velodial
