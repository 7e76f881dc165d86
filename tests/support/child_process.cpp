/*
 * Runs a program as a child process, collects its two output streams line by line and lets a test
 * wait for a line, for the exit or for the end of output. The constructor forks and starts one
 * reader thread per stream; the readers append to lines_ under mutex_ and notify changed_, on
 * which the waiting methods sleep. The exit is followed separately: try_reap collects the status
 * once and sets reaped_, after which the pid is no longer signalled. run_process combines these
 * steps into one call that returns the whole output.
 */
#include "child_process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>

extern char** environ;

namespace velodial::test {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;
using std::chrono::seconds;

// Throws when a pipe or the fork fails. A directory that cannot be entered or a program that
// cannot be executed shows only later, as exit status 127. In env, a value sets a variable and
// nullopt removes it from the inherited ones.
ChildProcess::ChildProcess(std::string name, const std::filesystem::path& program,
                           const std::vector<std::string>& args, const std::filesystem::path& cwd,
                           const std::map<std::string, std::optional<std::string>>& env)
    : name_(std::move(name)) {
  // Everything the child needs is prepared before fork: between fork and exec
  // only async-signal-safe calls are allowed, and the test has threads.
  std::map<std::string, std::string> environment;
  // Going through a map makes an override replace the inherited entry instead of standing beside
  // it. The split is at the first equals sign, so "A=b=c" gives the key A and the value "b=c".
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string text = *entry;
    const std::size_t eq = text.find('=');
    if (eq != std::string::npos) environment[text.substr(0, eq)] = text.substr(eq + 1);
  }
  for (const auto& [key, value] : env) {
    if (value) {
      environment[key] = *value;
    } else {
      environment.erase(key);
    }
  }
  std::vector<std::string> env_strings;
  for (const auto& [key, value] : environment) env_strings.push_back(key + "=" + value);
  // Holds pointers into env_strings, so that vector has to be complete first: growing it later
  // would move the strings and leave the pointers dangling. The null pointer at the end marks the
  // end of the list for execve.
  std::vector<char*> envp;
  for (auto& s : env_strings) envp.push_back(s.data());
  envp.push_back(nullptr);

  std::string prog = program.string();
  std::vector<std::string> arg_copies(args);
  std::vector<char*> argv;
  argv.push_back(prog.data());
  for (auto& a : arg_copies) argv.push_back(a.data());
  argv.push_back(nullptr);
  const std::string dir = cwd.string();

  int out_pipe[2];
  int err_pipe[2];
  // O_CLOEXEC keeps these ends out of other children started at the same time. A write end
  // inherited by one of them would keep the reader from seeing the end of the output.
  if (pipe2(out_pipe, O_CLOEXEC) != 0)
    throw std::runtime_error("pipe: " + std::string(strerror(errno)));
  if (pipe2(err_pipe, O_CLOEXEC) != 0) {
    close(out_pipe[0]);
    close(out_pipe[1]);
    throw std::runtime_error("pipe: " + std::string(strerror(errno)));
  }
  pid_ = fork();
  if (pid_ < 0) {
    for (int fd : {out_pipe[0], out_pipe[1], err_pipe[0], err_pipe[1]}) close(fd);
    throw std::runtime_error("fork: " + std::string(strerror(errno)));
  }
  if (pid_ == 0) {
    // The copies made by dup2 do not carry the close-on-exec flag, so 1 and 2 stay open in the new
    // program while the pipe's own descriptors close.
    dup2(out_pipe[1], 1);
    dup2(err_pipe[1], 2);
    const int null_fd = open("/dev/null", O_RDONLY);
    if (null_fd >= 0) dup2(null_fd, 0);
    // Done before execve, so a relative program path is looked up from cwd. An empty cwd keeps the
    // parent's directory.
    if (!dir.empty() && chdir(dir.c_str()) != 0) _exit(127);
    execve(prog.c_str(), argv.data(), envp.data());
    // Reached only when execve has failed. _exit skips the exit handlers and the buffered output
    // that the child inherited from the test.
    _exit(127);
  }
  // The parent has to give up its write ends, or read would never report the end of the output.
  close(out_pipe[1]);
  close(err_pipe[1]);
  out_reader_ = std::thread([this, fd = out_pipe[0]] { read_stream(fd, false); });
  err_reader_ = std::thread([this, fd = err_pipe[0]] { read_stream(fd, true); });
}

// The child is ended first, because the readers stop only when the write ends are closed. They use
// this object's members, so they have to be joined before it goes away.
ChildProcess::~ChildProcess() {
  terminate();
  if (out_reader_.joinable()) out_reader_.join();
  if (err_reader_.joinable()) err_reader_.join();
}

void ChildProcess::read_stream(int fd, bool error_stream) {
  std::string pending;
  char buffer[4096];
  for (;;) {
    // An interrupted read is tried again; 0 means that the write ends are closed, and other errors
    // are treated as the end too.
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    pending.append(buffer, static_cast<std::size_t>(n));
    std::size_t start = 0;
    std::vector<OutputLine> complete;
    // A read can stop in the middle of a line. From "ab\ncd" this takes "ab" and leaves start at
    // 3; the erase below then keeps "cd" until its newline arrives.
    for (std::size_t nl; (nl = pending.find('\n', start)) != std::string::npos; start = nl + 1) {
      complete.push_back({error_stream, pending.substr(start, nl - start)});
    }
    pending.erase(0, start);
    if (!complete.empty()) {
      std::lock_guard lock(mutex_);
      for (auto& line : complete) lines_.push_back(std::move(line));
      changed_.notify_all();
    }
  }
  close(fd);
  std::lock_guard lock(mutex_);
  // Text after the last newline still counts as a line. It is added under the same lock that
  // lowers open_streams_, so a waiter that sees 0 also sees the complete output.
  if (!pending.empty()) lines_.push_back({error_stream, pending});
  --open_streams_;
  changed_.notify_all();
}

std::vector<OutputLine> ChildProcess::lines() const {
  std::lock_guard lock(mutex_);
  return lines_;
}

std::vector<std::string> ChildProcess::out_lines() const {
  std::lock_guard lock(mutex_);
  std::vector<std::string> out;
  for (const auto& line : lines_) {
    if (!line.error_stream) out.push_back(line.text);
  }
  return out;
}

std::size_t ChildProcess::count_out(const std::string& text) const {
  std::size_t n = 0;
  for (const auto& line : out_lines()) n += line == text ? 1 : 0;
  return n;
}

std::string ChildProcess::error_text() const {
  std::lock_guard lock(mutex_);
  std::string text;
  for (const auto& line : lines_) {
    if (line.error_stream) text += line.text + "\n";
  }
  return text;
}

// Gives out the lines of standard output one after another. The position moves on only when a line
// is returned, so a call that timed out can be repeated without losing one. nullopt can mean
// either the timeout or the end of output.
std::optional<std::string> ChildProcess::next_line(Clock::duration timeout) {
  std::unique_lock lock(mutex_);
  const auto nth_out_line = [&]() -> std::optional<std::string> {
    std::size_t index = 0;
    for (const auto& line : lines_) {
      if (line.error_stream) continue;
      if (index++ == next_out_line_) return line.text;
    }
    return std::nullopt;
  };
  std::optional<std::string> line;
  changed_.wait_for(lock, timeout, [&] {
    line = nth_out_line();
    return line.has_value() || open_streams_ == 0;
  });
  if (line) ++next_out_line_;
  return line;
}

// The index counts standard output lines only, and from is in the same count: to find the next
// occurrence, pass the returned index plus 1. The deadline is fixed at the start, so other lines
// arriving do not lengthen the wait.
std::optional<std::size_t> ChildProcess::wait_for_line(const std::string& text,
                                                       Clock::duration timeout,
                                                       std::size_t from) const {
  const auto deadline = Clock::now() + timeout;
  std::unique_lock lock(mutex_);
  for (;;) {
    std::size_t index = 0;
    for (const auto& line : lines_) {
      if (line.error_stream) continue;
      if (index >= from && line.text == text) return index;
      ++index;
    }
    if (open_streams_ == 0) return std::nullopt;
    if (changed_.wait_until(lock, deadline) == std::cv_status::timeout) {
      // One last look: the line may have come with the timeout.
      index = 0;
      for (const auto& line : lines_) {
        if (line.error_stream) continue;
        if (index >= from && line.text == text) return index;
        ++index;
      }
      return std::nullopt;
    }
  }
}

bool ChildProcess::wait_for_out_count(std::size_t count, Clock::duration timeout) const {
  const auto deadline = Clock::now() + timeout;
  std::unique_lock lock(mutex_);
  const auto enough = [&] {
    std::size_t n = 0;
    for (const auto& line : lines_) n += line.error_stream ? 0 : 1;
    return n >= count;
  };
  // The wait also ends when both streams have closed, so the count is checked again to tell enough
  // lines from a child that stopped early.
  return changed_.wait_until(lock, deadline, [&] { return enough() || open_streams_ == 0; }) &&
         enough();
}

void ChildProcess::signal(int sig) const {
  // Once a child is reaped, the system may give its pid to another process, which must not receive
  // the signal.
  if (!reaped_ && pid_ > 0) kill(pid_, sig);
}

// Returns true when there is nothing left to wait for, and false while the child runs or when
// waitpid fails. An exit with status 3 is stored as 3 with signal 0, an end by SIGKILL as -1 with
// signal 9.
bool ChildProcess::try_reap(bool block) const {
  if (reaped_ || pid_ <= 0) return true;
  int status = 0;
  pid_t got;
  do {
    got = waitpid(pid_, &status, block ? 0 : WNOHANG);
  } while (got < 0 && errno == EINTR);
  if (got != pid_) return false;
  reaped_ = true;
  exit_status_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  end_signal_ = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
  return true;
}

// Checks at least once, even with a timeout of zero, and then every 5 milliseconds.
std::optional<int> ChildProcess::wait_exit(Clock::duration timeout) {
  const auto deadline = Clock::now() + timeout;
  while (!try_reap(false)) {
    if (Clock::now() >= deadline) return std::nullopt;
    std::this_thread::sleep_for(milliseconds(5));
  }
  return exit_status_;
}

// Asks with SIGTERM and allows three seconds for an orderly end. SIGKILL cannot be ignored, so the
// blocking reap after it is sure to finish and leaves no zombie.
void ChildProcess::terminate() {
  if (reaped_ || pid_ <= 0) return;
  kill(pid_, SIGTERM);
  if (wait_exit(seconds(3))) return;
  kill(pid_, SIGKILL);
  try_reap(true);
}

std::string ChildProcess::transcript() const {
  std::string text = "--- output of " + name_ + " ---\n";
  for (const auto& line : lines()) text += (line.error_stream ? "E| " : " | ") + line.text + "\n";
  // A child whose output has ended is ending too: a moment lets it be
  // reaped, so that a test that saw it stop early is told how it ended.
  if (wait_for_output_end(milliseconds(0))) {
    const auto deadline = Clock::now() + seconds(2);
    while (!try_reap(false) && Clock::now() < deadline) {
      std::this_thread::sleep_for(milliseconds(5));
    }
  }
  if (!reaped_) {
    text += "--- " + name_ + " still runs ---\n";
  } else if (end_signal_ != 0) {
    text += "--- " + name_ + " was ended by signal " + std::to_string(end_signal_) + " (" +
            strsignal(end_signal_) + ") ---\n";
  } else {
    text += "--- " + name_ + " ended with status " + std::to_string(exit_status_) + " ---\n";
  }
  return text;
}

std::string ChildProcess::describe_threads() const {
  if (reaped_ || pid_ <= 0) return "--- " + name_ + " has ended ---\n";
  std::string text = "--- threads of " + name_ + " (name, state, system call) ---\n";
  const std::filesystem::path tasks = "/proc/" + std::to_string(pid_) + "/task";
  std::error_code ec;
  for (const auto& task : std::filesystem::directory_iterator(tasks, ec)) {
    const auto first_line = [&](const char* file) {
      std::ifstream in(task.path() / file);
      std::string line;
      std::getline(in, line);
      return line;
    };
    const std::string stat = first_line("stat");
    // The name in parentheses may itself contain spaces or a ")", so the last one is searched for.
    // In "12 (a) b) S 1" the state S stands two characters after it.
    const std::size_t close = stat.rfind(')');
    const std::string state = close == std::string::npos ? "?" : stat.substr(close + 2, 1);
    text += task.path().filename().string() + " " + first_line("comm") + " " + state + " " +
            first_line("syscall") + "\n";
  }
  if (std::filesystem::exists("/usr/bin/gdb")) {
    const ProcessResult stacks =
        run_process("/usr/bin/gdb",
                    {"-batch", "-nx", "-p", std::to_string(pid_), "-ex", "thread apply all bt 30"},
                    {}, {}, seconds(60));
    text += "--- stacks ---\n" + stacks.out;
  }
  return text;
}

bool ChildProcess::wait_for_output_end(Clock::duration timeout) const {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, timeout, [&] { return open_streams_ == 0; });
}

ProcessResult run_process(const std::filesystem::path& program,
                          const std::vector<std::string>& args, const std::filesystem::path& cwd,
                          const std::map<std::string, std::string>& env,
                          std::chrono::seconds timeout, const std::string& end_at_line) {
  std::map<std::string, std::optional<std::string>> changes(env.begin(), env.end());
  ChildProcess child(program.filename().string(), program, args, cwd, changes);
  ProcessResult result;
  const auto deadline = Clock::now() + timeout;
  const bool at_line =
      !end_at_line.empty() && child.wait_for_line(end_at_line, timeout).has_value();
  // One timeout covers both waits. If the output closed after 5 of 120 seconds without the line,
  // the exit still gets 115; the max keeps a passed deadline from going negative.
  const auto left = std::max(Clock::duration::zero(), deadline - Clock::now());
  if (const std::optional<int> status = at_line ? std::nullopt : child.wait_exit(left)) {
    result.exit_status = *status;
  } else {
    // Killed at once, so the program prints no farewell lines that would blur the transcript;
    // terminate then reaps it. exit_status keeps its initial -1.
    child.signal(SIGKILL);
    child.terminate();
  }
  // The exit can be seen before the readers have emptied the pipes, so the lines are copied only
  // after both streams have ended, or after ten seconds.
  child.wait_for_output_end(seconds(10));
  for (const auto& line : child.lines())
    (line.error_stream ? result.err : result.out) += line.text + "\n";
  return result;
}

// A final newline adds no empty line, but empty lines within the text are kept: "a\n\nb\n" gives
// "a", "" and "b". Empty text gives no lines.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

}  // namespace velodial::test
