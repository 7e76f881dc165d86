#pragma once

// A program started by a test: its output read line by line as it comes,
// and the process ended and reaped by its id when the test lets go of it,
// whatever happened in the test meanwhile.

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

#include "poll.h"

namespace velodial::test {

// One line of a child's output and where it came from.
struct OutputLine {
  bool error_stream = false;
  std::string text;
};

class ChildProcess {
 public:
  // Starts `program` in `cwd` (the test's own when empty) with the test's own
  // environment, changed by `env` (a value of nullopt removes the variable).
  // Throws std::runtime_error when the program cannot be started.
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
  // The error stream so far, each line ended with a newline.
  std::string error_text() const;

  // Waits until a standard output line from index `from` on equals `text`;
  // returns its index, or nothing at the deadline or when the output ended.
  std::optional<std::size_t> wait_for_line(const std::string& text,
                                           std::chrono::steady_clock::duration timeout,
                                           std::size_t from = 0) const;
  // The standard output line after the one this returned last, waiting for
  // it; nothing at the deadline or when the output ended first.
  std::optional<std::string> next_line(std::chrono::steady_clock::duration timeout);
  // Waits until the number of standard output lines reaches `count`.
  bool wait_for_out_count(std::size_t count, std::chrono::steady_clock::duration timeout) const;
  // Waits until both output streams have been read to their end (after the
  // process has ended, its last lines may still be on their way).
  bool wait_for_output_end(std::chrono::steady_clock::duration timeout) const;

  // Signals the process (it is ours).
  void signal(int sig) const;
  // Waits for the process to end by itself; its exit status, or -1 when it
  // was killed by a signal, or nothing at the deadline.
  std::optional<int> wait_exit(std::chrono::steady_clock::duration timeout);
  bool exited() const { return reaped_; }
  // Kills and reaps, if still running; returns as wait_exit.
  void terminate();

  // The output so far, for failure messages, and how the process ended: its
  // exit status or the signal that ended it, once its output has ended (a
  // child that ended early says so), or that it still runs.
  std::string transcript() const;
  // What each thread of a process that still runs is doing: its name, its
  // state and the system call it waits in, then the threads' stacks when a
  // debugger is at hand; for a child that should have ended and has not.
  std::string describe_threads() const;

 private:
  void read_stream(int fd, bool error_stream);
  bool try_reap(bool block) const;

  std::string name_;
  pid_t pid_ = -1;
  // Reaping changes no output: a transcript may reap a child that has ended.
  mutable bool reaped_ = false;
  mutable int exit_status_ = -1;
  mutable int end_signal_ = 0;  // the signal that ended the process, if one did

  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  std::vector<OutputLine> lines_;
  int open_streams_ = 2;
  std::size_t next_out_line_ = 0;
  std::thread out_reader_;
  std::thread err_reader_;
};

// A program run to its end, its two output streams captured apart.
struct ProcessResult {
  int exit_status = -1;  // -1 when it did not exit normally
  std::string out;
  std::string err;
};

// Runs a program to its end in `cwd` with extra environment variables. A
// program still running at the deadline is killed (it is our own child) and
// reported with status -1, with what it printed until then. With
// `end_at_line`, one that prints that standard output line is killed at once
// and reported so too: a program that then waits for something.
ProcessResult run_process(const std::filesystem::path& program,
                          const std::vector<std::string>& args, const std::filesystem::path& cwd,
                          const std::map<std::string, std::string>& env = {},
                          std::chrono::seconds timeout = std::chrono::seconds(60),
                          const std::string& end_at_line = {});

// Splits text into its lines (without the newlines).
std::vector<std::string> lines_of(const std::string& text);

}  // namespace velodial::test
