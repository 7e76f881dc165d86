#include "app/settings_reloader.h"

#include <QDir>
#include <QString>
#include <QStringList>
#include <fstream>
#include <sstream>
#include <system_error>

#include "core/console.h"
#include "core/dashboard_reader.h"
#include "core/settings_files.h"

namespace velodial {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kCockpitDetection = "Cockpit detection";

QString to_qstring(const fs::path& path) { return QString::fromStdU16String(path.u16string()); }

// The file's bytes, or nothing while it is missing (an editor may be between
// removing and renaming).
std::optional<std::string> read_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream text;
  text << in.rdbuf();
  if (in.bad()) return std::nullopt;
  return text.str();
}

// Every key of the main settings file but the reference pixels, in one text,
// so that a change there can be told from one that only moves comments.
std::string other_keys(const SettingsFile& config) {
  std::string text;
  for (const std::string& section : config.sections()) {
    if (section == kCockpitDetection) continue;
    text += "[" + section + "]\n";
    try {
      for (const auto& [key, value] : config.entries(section)) text += key + "=" + value + "\n";
    } catch (const SettingsError& e) {
      text += std::string("!") + e.what() + "\n";
    }
  }
  return text;
}

// The files "overlay.ini" names: every value that names an existing file,
// relative to the settings directory `dir`.
std::vector<fs::path> named_files(const SettingsFile& overlay, const fs::path& dir) {
  std::vector<fs::path> files;
  for (const std::string& section : overlay.sections()) {
    std::vector<std::pair<std::string, std::string>> entries;
    try {
      entries = overlay.entries(section);
    } catch (const SettingsError&) {
      continue;
    }
    for (const auto& [key, value] : entries) {
      std::error_code ec;
      if (!value.empty() && fs::is_regular_file(dir / value, ec)) files.push_back(dir / value);
    }
  }
  return files;
}

// "overlay.ini" and the size and time of each picture it names.
std::optional<std::string> overlay_signature(const fs::path& dir) {
  std::optional<std::string> text = read_text(dir / kOverlaySettingsFile);
  if (!text) return std::nullopt;
  std::string signature = *text;
  try {
    for (const fs::path& file :
         named_files(SettingsFile::parse(*text, kOverlaySettingsFile), dir)) {
      std::error_code ec;
      const auto size = fs::file_size(file, ec);
      const auto time = fs::last_write_time(file, ec).time_since_epoch().count();
      signature += "\n" + file.string() + " " + std::to_string(size) + " " + std::to_string(time);
    }
  } catch (const SettingsError&) {
    // A broken file is reported when it is loaded.
  }
  return signature;
}

}  // namespace

SettingsReloader::SettingsReloader(OverlayHandler& handler, const SettingsFile& config,
                                   CockpitDetection detection, fs::path dir)
    : handler_(handler),
      dir_(std::move(dir)),
      detection_(std::move(detection)),
      started_other_keys_(other_keys(config)),
      reported_other_keys_(started_other_keys_) {
  // The files as the run starts with them: only later edits are changes.
  dash_reader_text_ = read_text(dir_ / kDashReaderFile);
  main_settings_text_ = read_text(dir_ / kMainSettingsFile);
  overlay_signature_ = overlay_signature(dir_);

  settle_.setSingleShot(true);
  settle_.setInterval(150);
  QObject::connect(&settle_, &QTimer::timeout, [this] { check_now(); });
  const auto changed = [this](const QString&) { settle_.start(); };
  QObject::connect(&watcher_, &QFileSystemWatcher::fileChanged, changed);
  QObject::connect(&watcher_, &QFileSystemWatcher::directoryChanged, changed);
  renew_watches();
}

void SettingsReloader::renew_watches() {
  QStringList wanted;
  const auto want = [&wanted](const fs::path& path) {
    const QString q = QDir::cleanPath(to_qstring(fs::absolute(path)));
    if (!wanted.contains(q)) wanted.append(q);
  };
  want(dir_.empty() ? fs::path(".") : dir_);
  for (const char* name : {kDashReaderFile, kMainSettingsFile, kOverlaySettingsFile}) {
    std::error_code ec;
    if (fs::exists(dir_ / name, ec)) want(dir_ / name);
  }
  if (const auto text = read_text(dir_ / kOverlaySettingsFile)) {
    try {
      for (const fs::path& file :
           named_files(SettingsFile::parse(*text, kOverlaySettingsFile), dir_)) {
        want(file);
        want(fs::absolute(file).parent_path());
      }
    } catch (const SettingsError&) {
    }
  }
  // A file replaced by a rename loses its watch (the watch followed the old
  // file): add what is missing, drop what is no longer named, and leave the
  // rest alone so that no change slips through a gap.
  const QStringList current = watcher_.files() + watcher_.directories();
  QStringList stale;
  for (const QString& path : current) {
    if (!wanted.contains(path)) stale.append(path);
  }
  QStringList missing;
  for (const QString& path : wanted) {
    if (!current.contains(path)) missing.append(path);
  }
  if (!stale.isEmpty()) watcher_.removePaths(stale);
  if (!missing.isEmpty()) watcher_.addPaths(missing);
}

void SettingsReloader::check_now() {
  check_dash_reader();
  check_main_settings();
  check_overlay();
  renew_watches();
}

void SettingsReloader::check_dash_reader() {
  std::optional<std::string> text = read_text(dir_ / kDashReaderFile);
  if (!text || text == dash_reader_text_) return;
  dash_reader_text_ = std::move(text);
  try {
    handler_.replace_layout(read_ini_to_numbers_and_rollbar(dir_ / kDashReaderFile));
    say("Reloaded dash_reader.ini");
  } catch (const SettingsError& e) {
    say_error(e.what());
  }
}

void SettingsReloader::check_main_settings() {
  std::optional<std::string> text = read_text(dir_ / kMainSettingsFile);
  if (!text || text == main_settings_text_) return;
  main_settings_text_ = std::move(text);
  try {
    const SettingsFile config = SettingsFile::parse(*main_settings_text_, kMainSettingsFile);
    CockpitDetection detection = read_cockpit_detection(dir_ / kMainSettingsFile);
    if (!(detection == detection_)) {
      detection_ = detection;
      handler_.replace_cockpit_detection(std::move(detection));
      say("Reloaded the Cockpit detection section of velodial.ini");
    }
    const std::string others = other_keys(config);
    if (others != reported_other_keys_) {
      reported_other_keys_ = others;
      if (others != started_other_keys_) {
        say("velodial.ini: changes outside [Cockpit detection] take effect when Velodial is "
            "restarted");
      }
    }
  } catch (const SettingsError& e) {
    say_error(e.what());
  }
}

void SettingsReloader::check_overlay() {
  std::optional<std::string> signature = overlay_signature(dir_);
  if (!signature || signature == overlay_signature_) return;
  overlay_signature_ = std::move(signature);
  try {
    handler_.reload_overlay();
    say("Reloaded overlay.ini");
  } catch (const StartupError& e) {
    // As the start-up reports it: a missing file has been said already, with
    // "Configuration file not found!".
    say_startup_error(e);
  }
}

}  // namespace velodial
