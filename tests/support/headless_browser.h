#pragma once

// Debian's Chromium, headless, opening one page and answering questions
// about it through the DevTools protocol on a pair of pipes. It and every
// process it starts run in a process group of their own, which is ended,
// and only that, when the browser is let go.

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>

namespace velodial::test {

class HeadlessBrowser {
 public:
  // Starts the browser with its profile and its log in `dir` and opens
  // `url` in a new tab. Throws std::runtime_error when it cannot.
  HeadlessBrowser(const std::filesystem::path& dir, const std::string& url);
  ~HeadlessBrowser();
  HeadlessBrowser(const HeadlessBrowser&) = delete;
  HeadlessBrowser& operator=(const HeadlessBrowser&) = delete;

  // The value of a script expression in the page, as a string (the
  // expression's value is turned into one); nothing when the browser did not
  // answer in time or the expression failed.
  std::optional<std::string> evaluate(const std::string& expression,
                                      std::chrono::milliseconds timeout = std::chrono::seconds(10));
  // The browser's own output so far, for failure messages.
  std::string log() const;

  // Where Debian installs it; empty when it is not.
  static std::filesystem::path program();

 private:
  // Sends one command and waits for its answer; the answer's text.
  std::optional<std::string> command(const std::string& method, const std::string& params,
                                     const std::string& session, std::chrono::milliseconds timeout);
  std::optional<std::string> read_message(std::chrono::steady_clock::time_point deadline);

  std::filesystem::path log_;
  pid_t pid_ = -1;  // also the process group's id
  int to_browser_ = -1;
  int from_browser_ = -1;
  std::string buffer_;
  int next_id_ = 1;
  std::string session_;
};

}  // namespace velodial::test
