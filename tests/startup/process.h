#pragma once

#include <chrono>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace velodial::testing {

struct ProcessResult {
  int exit_status = -1;  // -1 when it did not exit normally
  std::string out;
  std::string err;
};

// Runs a program to its end in `cwd` with extra environment variables,
// capturing standard output and error apart. A program still running at the
// deadline is ended (it is our own child) and reported with status -1.
ProcessResult run_process(const std::filesystem::path& program,
                          const std::vector<std::string>& args, const std::filesystem::path& cwd,
                          const std::map<std::string, std::string>& env = {},
                          std::chrono::seconds timeout = std::chrono::seconds(60));

// Splits text into its lines (without the newlines).
std::vector<std::string> lines_of(const std::string& text);

}  // namespace velodial::testing
