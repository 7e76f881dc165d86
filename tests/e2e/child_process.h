#pragma once

// A program started by an end-to-end test: its output read line by line as
// it comes, and the process ended and reaped by its id when the test lets go
// of it, whatever happened in the test meanwhile.

#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace velodial::e2e {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;
using std::chrono::seconds;

// One line of a child's output and where it came from.
struct OutputLine {
  bool error_stream = false;
  std::string text;
};

class ChildProcess {
 public:
  // Starts `program` in `cwd` with the test's own environment, changed by
  // `env` (a value of nullopt removes the variable). Throws std::runtime_error
  // when the program cannot be started.
  ChildProcess(std::string name, const std::filesystem::path& program,
               const std::vector<std::string>& args, const std::filesystem::path& cwd,
               const std::map<std::string, std::optional<std::string>>& env = {});
  // Ends the process if it still runs (SIGTERM, then SIGKILL) and reaps it.
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  const std::string& name() const { return name_; }
  pid_t pid() const { return pid_; }

  // Everything printed so far, in order of arrival per stream.
  std::vector<OutputLine> lines() const;
  // Only the standard output lines.
  std::vector<std::string> out_lines() const;
  std::size_t count_out(const std::string& text) const;

  // Waits until a standard output line from index `from` on equals `text`;
  // returns its index, or nothing at the deadline or when the output ended.
  std::optional<std::size_t> wait_for_line(const std::string& text, Clock::duration timeout,
                                           std::size_t from = 0) const;
  // Waits until the number of standard output lines reaches `count`.
  bool wait_for_out_count(std::size_t count, Clock::duration timeout) const;
  // Waits until both output streams have been read to their end (after the
  // process has ended, its last lines may still be on their way).
  bool wait_for_output_end(Clock::duration timeout) const;

  // Signals the process (it is ours).
  void signal(int sig) const;
  // Waits for the process to end by itself; its exit status, or -1 when it
  // was killed by a signal, or nothing at the deadline.
  std::optional<int> wait_exit(Clock::duration timeout);
  bool exited() const { return reaped_; }
  // Kills and reaps, if still running; returns as wait_exit.
  void terminate();

  // The output so far, for failure messages.
  std::string transcript() const;

 private:
  void read_stream(int fd, bool error_stream);
  bool try_reap(bool block);

  std::string name_;
  pid_t pid_ = -1;
  bool reaped_ = false;
  int exit_status_ = -1;

  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  std::vector<OutputLine> lines_;
  int open_streams_ = 2;
  std::thread out_reader_;
  std::thread err_reader_;
};

// Polls `condition` every `period` until it holds or the deadline passes.
bool poll_until(const std::function<bool()>& condition, Clock::duration timeout,
                Clock::duration period = milliseconds(5));

}  // namespace velodial::e2e
