/*
 * Prints whole lines to both console streams under one shared lock, and can end the process
 * without normal shutdown.
 */
#include "core/console.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>

namespace velodial {
namespace {

// A function-local static is built on first use, so even code running during static initialization
// can print.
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

void say_error_and_end(std::string_view line, int status) {
  static std::atomic<bool> ending{false};
  if (ending.exchange(true)) {
    for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
  }
  say_error(line);
  // _Exit need not flush streams, so buffered standard output could be lost without this.
  std::fflush(stdout);
  std::_Exit(status);
}

}  // namespace velodial
