// Loaded into Velodial by a start-up test (LD_PRELOAD): writes a line for
// every change to the environment, with the number of threads the process
// runs at that moment, to the file named by VELODIAL_ENVIRONMENT_LOG.

#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

int log_fd = -1;

int thread_count() {
  DIR* tasks = opendir("/proc/self/task");
  if (tasks == nullptr) return -1;
  int n = 0;
  while (const dirent* entry = readdir(tasks)) n += entry->d_name[0] == '.' ? 0 : 1;
  closedir(tasks);
  return n;
}

// `name` may be putenv's "NAME=value": only the name is written.
void note(const char* call, const char* name) {
  if (log_fd < 0) return;
  const int length = static_cast<int>(std::strcspn(name, "="));
  char line[512];
  const int n =
      std::snprintf(line, sizeof line, "%s %.*s, threads %d\n", call, length, name, thread_count());
  if (n > 0) {
    [[maybe_unused]] const ssize_t written =
        write(log_fd, line, std::min(static_cast<std::size_t>(n), sizeof line - 1));
  }
}

__attribute__((constructor)) void open_log() {
  const char* path = std::getenv("VELODIAL_ENVIRONMENT_LOG");
  if (path != nullptr) log_fd = open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
}

template <typename Function>
Function next(const char* name) {
  return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

}  // namespace

extern "C" int setenv(const char* name, const char* value, int overwrite) {
  note("setenv", name);
  static const auto real = next<int (*)(const char*, const char*, int)>("setenv");
  return real(name, value, overwrite);
}

extern "C" int unsetenv(const char* name) {
  note("unsetenv", name);
  static const auto real = next<int (*)(const char*)>("unsetenv");
  return real(name);
}

extern "C" int putenv(char* text) {
  note("putenv", text);
  static const auto real = next<int (*)(char*)>("putenv");
  return real(text);
}

extern "C" int clearenv() {
  note("clearenv", "");
  static const auto real = next<int (*)()>("clearenv");
  return real();
}
