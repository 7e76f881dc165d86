/*
 * Starts a program with its output and error streams redirected to two files, and answers
 * questions about what it said by reading those files afresh on each call. The constructor quotes
 * the command line and passes the files on by inheritance. out_lines splits the output, and
 * count_out, wait_for_line and transcript build on it. The process handle is kept for the object's
 * life: running and wait_exit wait on it, and the destructor ends a child that is still running
 * before closing it.
 */
#include "win32_child_process.h"

#include <fstream>
#include <sstream>
#include <stdexcept>

namespace velodial::test {
namespace {

// One argument as the C runtime's command-line parser reads it back.
std::wstring quote(const std::wstring& arg) {
  // An empty argument needs quotes as well, or it would vanish from the command line.
  if (!arg.empty() && arg.find_first_of(L" \t\"") == std::wstring::npos) return arg;
  std::wstring quoted = L"\"";
  // Backslashes are held back until the next character is known, since they are special only in
  // front of a quote.
  int backslashes = 0;
  for (wchar_t c : arg) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    // In front of a quote, n backslashes become 2n + 1, the last one escaping the quote: one
    // becomes three. In front of any other character their number stays as it is.
    if (c == L'"') backslashes = backslashes * 2 + 1;
    quoted.append(static_cast<std::size_t>(backslashes), L'\\');
    backslashes = 0;
    quoted.push_back(c);
  }
  // Doubled so that the last one does not escape the closing quote: an argument ending in one
  // backslash gets two.
  quoted.append(static_cast<std::size_t>(backslashes) * 2, L'\\');
  quoted.push_back(L'"');
  return quoted;
}

HANDLE open_log(const std::filesystem::path& path) {
  // TRUE makes the handle inheritable; without it the child could not write through it.
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  // The sharing flags let the test read the file while the child writes, and CREATE_ALWAYS empties
  // one left under the same name.
  HANDLE file =
      CreateFileW(path.wstring().c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                  &inherit, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) throw std::runtime_error("cannot create " + path.string());
  return file;
}

std::string read_all(const std::filesystem::path& path) {
  // Binary mode keeps the line ends as the child wrote them. A file that cannot be opened reads as
  // empty text.
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace

ChildProcess::ChildProcess(const std::filesystem::path& program,
                           const std::vector<std::wstring>& args,
                           const std::filesystem::path& working_dir,
                           const std::filesystem::path& log_stem, Input input)
    : out_path_(log_stem.string() + ".out"), err_path_(log_stem.string() + ".err") {
  // The program comes first because the child takes the first word of its command line as argv[0].
  std::wstring command_line = quote(program.wstring());
  for (const std::wstring& arg : args) command_line += L" " + quote(arg);

  HANDLE out = open_log(out_path_);
  HANDLE err = open_log(err_path_);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  // Wine gives a standard handle left empty the new console in its place.
  // Otherwise no console at all: once the test has attached to a console
  // and let go of it, Wine would give each child a console of its own, whose
  // host keeps the child's files open after its end.
  const bool own_console = input == Input::own_console;
  startup.hStdInput = own_console ? nullptr : GetStdHandle(STD_INPUT_HANDLE);
  startup.hStdOutput = out;
  startup.hStdError = err;
  const BOOL started =
      CreateProcessW(program.wstring().c_str(), command_line.data(), nullptr, nullptr, TRUE,
                     own_console ? CREATE_NEW_CONSOLE : DETACHED_PROCESS, nullptr,
                     working_dir.wstring().c_str(), &startup, &info_);
  // Saved before the CloseHandle calls, which may change the last error.
  const DWORD error = GetLastError();
  // A started child has its own copies of both handles, so these are closed whether the start
  // succeeded or not.
  CloseHandle(out);
  CloseHandle(err);
  if (!started) {
    throw std::runtime_error("cannot start " + program.string() + " (error " +
                             std::to_string(error) + ")");
  }
}

ChildProcess::~ChildProcess() {
  if (running()) {
    TerminateProcess(info_.hProcess, 99);
    // TerminateProcess returns before the process has ended, so up to 10 seconds are allowed for
    // that.
    WaitForSingleObject(info_.hProcess, 10000);
  }
  CloseHandle(info_.hThread);
  CloseHandle(info_.hProcess);
}

std::vector<std::string> ChildProcess::out_lines() const {
  const std::string text = read_all(out_path_);
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (true) {
    const std::size_t end = text.find('\n', start);
    if (end == std::string::npos) break;  // a line still being written
    std::string line = text.substr(start, end - start);
    // Lines ending in CR LF then compare equal to the plain text a test looks for.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(std::move(line));
    start = end + 1;
  }
  return lines;
}

std::string ChildProcess::err_text() const { return read_all(err_path_); }

std::size_t ChildProcess::count_out(const std::string& line) const {
  std::size_t n = 0;
  for (const std::string& l : out_lines()) n += l == line ? 1 : 0;
  return n;
}

std::optional<std::size_t> ChildProcess::wait_for_line(const std::string& line,
                                                       std::chrono::milliseconds timeout,
                                                       std::size_t from) const {
  std::optional<std::size_t> found;
  // The result of poll_until is not needed, as `found` is set only when the line turned up.
  poll_until(
      [&] {
        const std::vector<std::string> lines = out_lines();
        // A caller that found the line at index 3 can pass 4 as `from` to wait for its next
        // appearance.
        for (std::size_t i = from; i < lines.size(); ++i) {
          if (lines[i] == line) {
            found = i;
            return true;
          }
        }
        return false;
      },
      timeout, std::chrono::milliseconds(20));
  return found;
}

std::optional<DWORD> ChildProcess::wait_exit(std::chrono::milliseconds timeout) {
  // A wait that timed out and one that failed both give nothing. The status is read only after the
  // end, because a running process reports STILL_ACTIVE.
  if (WaitForSingleObject(info_.hProcess, static_cast<DWORD>(timeout.count())) != WAIT_OBJECT_0)
    return std::nullopt;
  DWORD status = 0;
  GetExitCodeProcess(info_.hProcess, &status);
  return status;
}

bool ChildProcess::running() const {
  // A wait of zero returns at once, and WAIT_TIMEOUT means the process has not ended.
  return WaitForSingleObject(info_.hProcess, 0) == WAIT_TIMEOUT;
}

std::string ChildProcess::transcript() const {
  std::string text;
  for (const std::string& line : out_lines()) text += " | " + line + "\n";
  const std::string err = err_text();
  if (!err.empty()) text += "--- error stream ---\n" + err;
  return text;
}

}  // namespace velodial::test
