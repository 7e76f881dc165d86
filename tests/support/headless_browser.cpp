/*
 * Starts Chromium as a child process in its own process group and exchanges NUL-terminated JSON
 * messages with it over two pipes. The constructor forks the browser, opens a tab and attaches to
 * it, keeping the session id that evaluate() later sends with its commands. Requests go through
 * command(), which numbers them and uses read_message() to wait for the answer with the same
 * number. Bytes read past one message stay in buffer_ for the next call, so calls must not
 * overlap.
 */
#include "headless_browser.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <vector>

namespace velodial::test {
namespace {

using SteadyClock = std::chrono::steady_clock;

// A JSON string's text, with the escapes our answers can hold undone.
std::string json_string(const std::string& text) {
  // An escaped quote, backslash or slash stands for itself, so only n and t need translating. A
  // lone backslash at the very end is kept as it is.
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\\' || i + 1 == text.size()) {
      out += text[i];
      continue;
    }
    const char e = text[++i];
    out += e == 'n' ? '\n' : e == 't' ? '\t' : e;
  }
  return out;
}

// The string value of `"name":"..."` in a message.
std::optional<std::string> string_member(const std::string& message, const std::string& name) {
  // The key includes the value's opening quote, so a member that holds a number or an object is
  // not found. The first match in the message wins, at whatever depth it is nested.
  const std::string key = "\"" + name + "\":\"";
  const std::size_t at = message.find(key);
  if (at == std::string::npos) return std::nullopt;
  // The scan steps over a backslash together with the character after it, so an escaped quote does
  // not end the value: "value":"a\"b" gives a"b.
  std::size_t end = at + key.size();
  while (end < message.size() && message[end] != '"') end += message[end] == '\\' ? 2 : 1;
  return json_string(message.substr(at + key.size(), end - at - key.size()));
}

// Makes a JSON string literal, quotes included: say "hi" becomes "say \"hi\"". Newlines are
// escaped because JSON allows no raw ones inside a string.
std::string quoted(const std::string& text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\') out += '\\';
    if (c == '\n') {
      out += "\\n";
      continue;
    }
    out += c;
  }
  return out + "\"";
}

}  // namespace

std::filesystem::path HeadlessBrowser::program() {
  const std::filesystem::path chromium = "/usr/bin/chromium";
  return std::filesystem::exists(chromium) ? chromium : std::filesystem::path();
}

HeadlessBrowser::HeadlessBrowser(const std::filesystem::path& dir, const std::string& url)
    : log_(dir / "chromium.log") {
  int in[2];   // commands to the browser (its fd 3)
  int out[2];  // answers from the browser (its fd 4)
  if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) {
    throw std::runtime_error(std::string("pipe: ") + std::strerror(errno));
  }
  // A profile below `dir` keeps this browser apart from any other profile of the same user.
  const std::string profile = "--user-data-dir=" + (dir / "chromium-profile").string();
  std::vector<std::string> args = {
      program().string(), "--headless=new", "--remote-debugging-pipe", profile, "--no-first-run",
      "--no-default-browser-check", "--disable-gpu", "--disable-extensions",
      "--disable-background-networking", "--disable-component-update", "--disable-sync",
      "--disable-breakpad",
      // Its own timers and streams run at full speed without a screen.
      "--disable-background-timer-throttling", "--disable-renderer-backgrounding",
      "--window-size=1280,800", "about:blank"};
  // Root has no sandbox of Chromium's.
  if (::geteuid() == 0) args.insert(args.begin() + 1, "--no-sandbox");
  // Truncated at each start, so log() shows this browser's output alone. A log that cannot be
  // opened is tolerated: the browser then keeps the output it inherits.
  const int log_fd = ::open(log_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  pid_ = ::fork();
  if (pid_ < 0) throw std::runtime_error(std::string("fork: ") + std::strerror(errno));
  if (pid_ == 0) {
    ::setpgid(0, 0);
    ::dup2(in[0], 3);
    ::dup2(out[1], 4);
    if (log_fd >= 0) {
      ::dup2(log_fd, 1);
      ::dup2(log_fd, 2);
    }
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    // execv finds the end of the arguments by this null pointer.
    argv.push_back(nullptr);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  // Also here, so that the group exists before anything is sent to it.
  ::setpgid(pid_, pid_);
  if (log_fd >= 0) ::close(log_fd);
  ::close(in[0]);
  ::close(out[1]);
  // The child's ends are closed here by now, so once no browser process holds the answer pipe,
  // read_message() sees its end instead of waiting for the deadline.
  to_browser_ = in[1];
  from_browser_ = out[0];

  // The empty session addresses the browser itself, since there is no tab to talk to yet.
  const auto target =
      command("Target.createTarget", "{\"url\":" + quoted(url) + "}", "", std::chrono::seconds(30));
  const std::optional<std::string> target_id =
      target ? string_member(*target, "targetId") : std::nullopt;
  if (!target_id) throw std::runtime_error("Chromium opened no tab:\n" + log());
  // With "flatten", the tab's messages travel over the same pipes and are told apart by their
  // sessionId.
  const auto attached =
      command("Target.attachToTarget", "{\"targetId\":" + quoted(*target_id) + ",\"flatten\":true}",
              "", std::chrono::seconds(30));
  const std::optional<std::string> session =
      attached ? string_member(*attached, "sessionId") : std::nullopt;
  if (!session) throw std::runtime_error("Chromium let nothing attach to its tab:\n" + log());
  session_ = *session;
}

HeadlessBrowser::~HeadlessBrowser() {
  if (to_browser_ >= 0) ::close(to_browser_);
  if (from_browser_ >= 0) ::close(from_browser_);
  // The kill calls below negate pid_ to reach the whole group; negating 0 would signal the test's
  // own group.
  if (pid_ <= 0) return;
  // The group is ours: made for the browser at its start.
  ::kill(-pid_, SIGTERM);
  // The browser gets five seconds to end by itself, checked every 20 ms without blocking. After
  // that it is killed, and the blocking waitpid reaps it so that no zombie stays behind.
  const auto deadline = SteadyClock::now() + std::chrono::seconds(5);
  int status = 0;
  while (::waitpid(pid_, &status, WNOHANG) == 0) {
    if (SteadyClock::now() > deadline) {
      ::kill(-pid_, SIGKILL);
      ::waitpid(pid_, &status, 0);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  // Children that outlived the browser itself.
  ::kill(-pid_, SIGKILL);
}

std::string HeadlessBrowser::log() const {
  std::ifstream in(log_);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

std::optional<std::string> HeadlessBrowser::read_message(SteadyClock::time_point deadline) {
  while (true) {
    // The buffer is searched before anything is read, because one read can bring several messages;
    // the later ones would otherwise wait for new output.
    const std::size_t end = buffer_.find('\0');
    if (end != std::string::npos) {
      std::string message = buffer_.substr(0, end);
      buffer_.erase(0, end + 1);
      return message;
    }
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - SteadyClock::now());
    // Also keeps a negative count away from poll, which would take it as no time limit.
    if (left.count() <= 0) return std::nullopt;
    pollfd p{from_browser_, POLLIN, 0};
    // A timeout and an interrupting signal both go round again, where the remaining time is worked
    // out afresh.
    if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
    char chunk[65536];
    const ssize_t got = ::read(from_browser_, chunk, sizeof chunk);
    if (got <= 0) return std::nullopt;
    buffer_.append(chunk, static_cast<std::size_t>(got));
  }
}

// `params` goes into the message unchanged, so it must already be valid JSON. An error answer is
// returned like any other, and callers notice it by the member they miss.
std::optional<std::string> HeadlessBrowser::command(const std::string& method,
                                                    const std::string& params,
                                                    const std::string& session,
                                                    std::chrono::milliseconds timeout) {
  const int id = next_id_++;
  std::string message = "{\"id\":" + std::to_string(id) + ",";
  if (!session.empty()) message += "\"sessionId\":" + quoted(session) + ",";
  message += "\"method\":" + quoted(method) + ",\"params\":" + params + "}";
  message += '\0';
  if (::write(to_browser_, message.data(), message.size()) !=
      static_cast<ssize_t>(message.size())) {
    return std::nullopt;
  }
  const auto deadline = SteadyClock::now() + timeout;
  // The comma closes the number: the mark for id 1 does not match an answer that begins with
  // {"id":12,. An answer that arrives after its command timed out is skipped by the next command
  // in the same way.
  const std::string mark = "{\"id\":" + std::to_string(id) + ",";
  while (true) {
    std::optional<std::string> answer = read_message(deadline);
    if (!answer) return std::nullopt;
    if (answer->rfind(mark, 0) == 0) return answer;  // events and other answers are passed over
  }
}

std::optional<std::string> HeadlessBrowser::evaluate(const std::string& expression,
                                                     std::chrono::milliseconds timeout) {
  // String() makes the result a JSON string, the one kind string_member() can read: 2 + 3 comes
  // back as "value":"5" and not as "value":5.
  const std::string wrapped = "String(" + expression + ")";
  const auto answer =
      command("Runtime.evaluate", "{\"expression\":" + quoted(wrapped) + ",\"returnByValue\":true}",
              session_, timeout);
  // Checked before the value is read, since a thrown string also appears in the answer as a value.
  if (!answer || answer->find("\"exceptionDetails\"") != std::string::npos) return std::nullopt;
  return string_member(*answer, "value");
}

}  // namespace velodial::test
