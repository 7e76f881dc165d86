/*
 * Copies the default configuration into a driver's folder and says how to start the program there.
 * run_init finds the program's own file, looks for the settings in places derived from it, tidies
 * the target path and hands over to init_config, which copies file by file and stops at the first
 * error. Files already in the target are kept, so a run that was cut short can be repeated and
 * goes on where it stopped.
 */
#include "app/config_init.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <system_error>

#include "core/console.h"
#include "core/settings_files.h"
#include "platform/program_file.h"

namespace velodial {
namespace {

namespace fs = std::filesystem;

// A folder counts as a default configuration only when it holds all three; the same list heads the
// files to copy.
constexpr const char* kSettingsFiles[] = {kMainSettingsFile, kDashReaderFile, kOverlaySettingsFile};

// Windows names its folders with backslashes and quotes with double quotes;
// every other system here has a POSIX shell.
constexpr bool kWindowsShell = fs::path::preferred_separator == '\\';

// The error code keeps a missing or unreadable folder from throwing: it simply does not hold the
// settings.
bool holds_settings(const fs::path& folder) {
  std::error_code ec;
  return std::all_of(std::begin(kSettingsFiles), std::end(kSettingsFiles),
                     [&](const char* name) { return fs::is_regular_file(folder / name, ec); });
}

// `inner` lies inside `outer` (both absolute).
bool lies_inside(const fs::path& inner, const fs::path& outer) {
  // Compares names only, without touching the disk, so links must be resolved beforehand. Inside
  // /b/build, /b/build/bin/velodial gives "bin/velodial"; /b/build2/velodial gives
  // "../build2/velodial" and is outside. An empty result means no relative path exists.
  const fs::path relative = inner.lexically_relative(outer);
  return !relative.empty() && *relative.begin() != "..";
}

// A path as it can be typed into the driver's shell.
std::string shell_quoted(const std::string& text) {
  const std::string_view safe = kWindowsShell ? "\\/._-:" : "/._-+:,@%=";
  // Empty text is not plain: without quotes it would vanish from the command line.
  const bool plain = !text.empty() && std::all_of(text.begin(), text.end(), [safe](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           safe.find(c) != std::string_view::npos;
  });
  if (plain) return text;
  if (kWindowsShell) return "\"" + text + "\"";
  std::string quoted = "'";
  // A single quote cannot stand inside single quotes, so each one closes the quoting, adds an
  // escaped quote and opens it again: it's becomes 'it'\''s'.
  for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

// The system's reason, on one line: some systems end theirs with a newline.
std::string reason(const std::error_code& ec) {
  std::string text = ec.message();
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) {
    text.pop_back();
  }
  return text;
}

std::string cannot_write(const fs::path& folder, const std::string& why) {
  return "Cannot write into the folder " + folder.string() + ": " + why;
}

// Makes `folder` and any folder above it that is missing; the reason it
// cannot, or nothing.
std::optional<std::string> make_folder(const fs::path& folder) {
  std::error_code ec;
  // This follows links, so a link to a folder counts as the folder. When the status cannot be had,
  // neither test below holds and create_directories gives the reason.
  const fs::file_status status = fs::status(folder, ec);
  if (fs::is_directory(status)) return std::nullopt;
  if (fs::exists(status)) return cannot_write(folder, "a file of that name is in the way");
  fs::create_directories(folder, ec);
  if (ec) return cannot_write(folder, reason(ec));
  return std::nullopt;
}

enum class Copied { wrote, kept };

// `copied` has a meaning only while `error` is empty, so callers look at `error` first.
struct CopyResult {
  Copied copied = Copied::wrote;
  std::optional<std::string> error;
};

// Copies one file and makes its folder first, since `name` may lie in a subfolder such as assets.
// `name` serves the messages only.
CopyResult copy_unless_there(const fs::path& from, const fs::path& to, const fs::path& name) {
  const fs::path folder = to.parent_path();
  if (auto error = make_folder(folder)) return {Copied::wrote, error};
  std::error_code ec;
  // symlink_status looks at the link itself, so even a link that leads nowhere counts as there and
  // is kept. The folder test inside follows the link instead.
  if (fs::exists(fs::symlink_status(to, ec))) {
    if (fs::is_directory(fs::status(to, ec))) {
      return {Copied::wrote, cannot_write(folder, "a folder named " + name.filename().string() +
                                                      " is in the way")};
    }
    return {Copied::kept, std::nullopt};
  }
  // Opened before the copy, so that an unreadable source is reported as such and not blamed on the
  // target folder.
  if (!std::ifstream(from, std::ios::binary)) {
    return {Copied::wrote, "Cannot read " + from.string() + " of the default configuration"};
  }
  // Without overwrite the copy refuses a file that appeared meanwhile.
  fs::copy_file(from, to, fs::copy_options::none, ec);
  if (ec == std::errc::file_exists) return {Copied::kept, std::nullopt};
  if (ec) {
    // A half-written copy would be kept as the driver's own next time.
    std::error_code ignored;
    fs::remove(to, ignored);
    return {Copied::wrote,
            cannot_write(folder, reason(ec) + " (writing " + name.filename().string() + ")")};
  }
  // Installed files may be read-only; the driver's copy is there to be edited.
  fs::permissions(to, fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::add, ec);
  return {Copied::wrote, std::nullopt};
}

}  // namespace

// For /usr/bin/velodial the places are /usr/share/velodial/config, then /usr/bin. The order
// matters, as find_default_config takes the first complete one.
std::vector<fs::path> default_config_places(const fs::path& program) {
  // Without the program's own place, any guess would be the working
  // directory's.
  if (!program.is_absolute()) return {};
  const fs::path folder = program.parent_path();
  std::vector<fs::path> places = {(folder.parent_path() / "share" / "velodial" / "config"), folder};
  std::error_code ec;
  // Both paths are resolved through links before the comparison by name; if either cannot be
  // resolved, the source tree is not offered.
  const fs::path build_dir = fs::weakly_canonical(VELODIAL_BUILD_DIR, ec);
  if (!ec && lies_inside(fs::weakly_canonical(program, ec), build_dir)) {
    places.emplace_back(VELODIAL_SOURCE_CONFIG_DIR);
  }
  return places;
}

std::optional<fs::path> find_default_config(const fs::path& program) {
  for (const fs::path& place : default_config_places(program)) {
    if (holds_settings(place)) return place.lexically_normal();
  }
  return std::nullopt;
}

std::vector<fs::path> default_config_files(const fs::path& source) {
  std::vector<fs::path> files(std::begin(kSettingsFiles), std::end(kSettingsFiles));
  std::vector<fs::path> assets;
  std::error_code ec;
  // Without an assets folder the iterator sets `ec` at once, the loop does not run and the three
  // settings files remain.
  for (fs::recursive_directory_iterator it(source / "assets", ec), end; !ec && it != end;
       it.increment(ec)) {
    if (it->is_regular_file(ec)) assets.push_back(it->path().lexically_relative(source));
  }
  // The directory walk has no fixed order; sorting makes the list, and with it the messages, the
  // same each time.
  std::sort(assets.begin(), assets.end());
  files.insert(files.end(), assets.begin(), assets.end());
  return files;
}

std::string start_command(std::string_view typed_name, const fs::path& program) {
  const fs::path typed(typed_name);
  const char* search = std::getenv("PATH");
  // Only a bare name is looked up: one typed with a folder part may mean nothing once the driver
  // has changed folders.
  if (!typed.empty() && !typed.has_parent_path() && search != nullptr) {
    const std::string_view paths(search);
    const char separator = kWindowsShell ? ';' : ':';
    // In "/usr/bin:/bin" the first entry ends at 8 and the next starts at 9; the last ends at the
    // length, 13, which puts `start` at 14 and ends the loop.
    for (std::size_t start = 0; start <= paths.size();) {
      std::size_t end = paths.find(separator, start);
      if (end == std::string_view::npos) end = paths.size();
      const fs::path dir(paths.substr(start, end - start));
      start = end + 1;
      if (dir.empty()) continue;
      for (const fs::path& candidate : {dir / typed, dir / (typed.string() + ".exe")}) {
        std::error_code ec;
        // Compares the files themselves, so a link on the search path to this program counts; a
        // candidate that does not exist gives false, not an exception.
        if (fs::equivalent(candidate, program, ec)) return shell_quoted(typed.string());
      }
    }
  }
  return shell_quoted(program.string());
}

int init_config(const fs::path& source, const fs::path& folder, const std::string& start) {
  say("Copying the default configuration from " + source.string() + " into " + folder.string());
  // Done before the loop so that a folder that cannot be made is reported before any file is
  // tried.
  if (auto error = make_folder(folder)) {
    say_error(*error);
    return 1;
  }
  int written = 0;
  int kept = 0;
  for (const fs::path& name : default_config_files(source)) {
    const CopyResult result = copy_unless_there(source / name, folder / name, name);
    // Files written before the error stay; the next run reports them as kept.
    if (result.error) {
      say_error(*result.error);
      return 1;
    }
    if (result.copied == Copied::kept) {
      say("Kept " + name.generic_string() + ": it was there already and is left as it is");
      ++kept;
    } else {
      say("Wrote " + name.generic_string());
      ++written;
    }
  }
  say(std::to_string(written) + (written == 1 ? " file" : " files") + " written, " +
      std::to_string(kept) + " kept.");
  say("Next, start Velodial in that folder:");
  say("  cd " + shell_quoted(folder.string()));
  say("  " + start);
  return 0;
}

int run_init(const std::optional<std::string>& folder, const char* typed_name) {
  const std::filesystem::path program = program_file();
  const std::optional<std::filesystem::path> source = find_default_config(program);
  if (!source && !program.is_absolute()) {
    say_error(
        "Cannot find the default configuration: the system does not tell where the "
        "program's own file is");
    return 1;
  }
  if (!source) {
    std::string places;
    for (const auto& place : default_config_places(program)) {
      places += (places.empty() ? "" : ", ") + place.lexically_normal().string();
    }
    say_error(
        "Cannot find the default configuration (velodial.ini, dash_reader.ini and "
        "overlay.ini) in " +
        places);
    return 1;
  }
  // The folder as the driver will find it again: absolute, without "." or
  // "..", and without a trailing separator.
  const std::filesystem::path given = folder.value_or(".");
  std::error_code ec;
  std::filesystem::path target = std::filesystem::absolute(given, ec).lexically_normal();
  if (ec) target = given;
  // "/home/driver/velo/" has an empty last part and becomes "/home/driver/velo". A bare root also
  // has one, but no relative path, and must stay as it is.
  if (target.filename().empty() && target.has_relative_path()) target = target.parent_path();
  return init_config(*source, target, start_command(typed_name, program));
}

}  // namespace velodial
