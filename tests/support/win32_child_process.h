#pragma once

#include <windows.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "poll.h"

namespace velodial::test {

// A program started by the test, its output going to files that the test
// reads while it runs (Wine's server keeps inherited pipes open after a
// program ends; a file has no such reader to wait for). Ended by its handle
// when the test is done with it, also on failure.
class ChildProcess {
 public:
  // How the program's standard input comes: the test's own, or the console
  // of its own that the program gets, as a double-click in Explorer gives
  // one (its output still going to the files).
  enum class Input { test_input, own_console };

  ChildProcess(const std::filesystem::path& program, const std::vector<std::wstring>& args,
               const std::filesystem::path& working_dir, const std::filesystem::path& log_stem,
               Input input = Input::test_input);
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  DWORD pid() const { return info_.dwProcessId; }
  // The complete lines written to standard output so far.
  std::vector<std::string> out_lines() const;
  std::string err_text() const;
  // Everything said so far, the standard output's lines and then the error
  // stream, for failure messages.
  std::string transcript() const;
  std::size_t count_out(const std::string& line) const;
  // Waits until `line` is printed at index `from` or later; its index.
  std::optional<std::size_t> wait_for_line(const std::string& line,
                                           std::chrono::milliseconds timeout,
                                           std::size_t from = 0) const;
  // Waits for the end of the program; its exit status.
  std::optional<DWORD> wait_exit(std::chrono::milliseconds timeout);
  bool running() const;

 private:
  PROCESS_INFORMATION info_{};
  std::filesystem::path out_path_;
  std::filesystem::path err_path_;
};

}  // namespace velodial::test
