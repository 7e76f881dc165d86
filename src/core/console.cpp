#include "core/console.h"

#include <cstdio>
#include <mutex>
#include <string>

namespace velodial {
namespace {

std::mutex& console_mutex() {
  static std::mutex m;
  return m;
}

void write_line(std::FILE* stream, std::string_view line) {
  std::string whole;
  whole.reserve(line.size() + 1);
  whole.append(line);
  whole.push_back('\n');
  std::lock_guard lock(console_mutex());
  std::fwrite(whole.data(), 1, whole.size(), stream);
  std::fflush(stream);
}

}  // namespace

void say(std::string_view line) { write_line(stdout, line); }
void say_error(std::string_view line) { write_line(stderr, line); }

}  // namespace velodial
