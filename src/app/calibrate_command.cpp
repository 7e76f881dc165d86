/*
 * Turns a folder of game pictures into new settings files. run_calibration lists the PNG files,
 * feeds them one at a time into a CalibrationInput and hands that to calibrate_and_write, which
 * does the calibration, keeps copies of the earlier files and then replaces them. The order
 * matters: both new texts are complete in memory and the copies are on disk before the first
 * settings file is replaced. Errors travel as return values, and the two run functions turn them
 * into a printed message and exit code 1.
 */
#include "app/calibrate_command.h"

#include <QByteArray>
#include <QDateTime>
#include <QImageReader>
#include <QSaveFile>
#include <QString>
#include <algorithm>
#include <cctype>
#include <fstream>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

#include "app/calibration_found_picture.h"
#include "app/png_file.h"
#include "core/console.h"
#include "core/settings_files.h"

namespace velodial {
namespace {

namespace fs = std::filesystem;

// Goes through UTF-16, which is how QString stores text, so no 8-bit encoding has to be chosen
// here.
QString to_qstring(const fs::path& path) { return QString::fromStdU16String(path.u16string()); }

std::string lower(std::string s) {
  // The lambda takes unsigned char because std::tolower is undefined for negative values, which a
  // plain char can hold for bytes above 127.
  std::transform(s.begin(), s.end(), s.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return s;
}

// The pictures of a folder in name order, without the marked ones: their red
// marks sit on the sample points.
std::vector<fs::path> picture_files(const fs::path& folder, std::error_code& ec) {
  std::vector<fs::path> files;
  // A failure to open or advance ends the loop with `ec` set and the list possibly partial, so the
  // caller must check `ec` before using the result.
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    if (!it->is_regular_file()) continue;
    const std::string name = lower(it->path().filename().string());
    if (lower(it->path().extension().string()) != ".png") continue;
    if (name == "screenshot.png" || name == "check.png") continue;
    files.push_back(it->path());
  }
  // Directory order is unspecified, hence the sort. It compares names as text and by case:
  // "10.png" comes before "9.png", and "B.png" before "a.png".
  std::sort(files.begin(), files.end());
  return files;
}

// An empty file counts as read and gives an empty `text`; when the file cannot be opened, `text`
// is left as it was.
bool read_file(const fs::path& path, std::string& text) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream s;
  s << in.rdbuf();
  text = s.str();
  return static_cast<bool>(in) || in.eof();
}

// Writes a whole file or nothing: the new bytes go beside the old file and
// replace it only once complete on disk.
bool write_file(const fs::path& path, const std::string& bytes, std::string& why) {
  QSaveFile file(to_qstring(path));
  if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) {
    why = file.errorString().toStdString();
    return false;
  }
  const QByteArray data(bytes.data(), static_cast<int>(bytes.size()));
  // A short write counts as a failure too. The old file stays in place until commit() succeeds,
  // and the reason is fetched before cancelWriting().
  if (file.write(data) != data.size() || !file.commit()) {
    why = file.errorString().toStdString();
    file.cancelWriting();
    return false;
  }
  return true;
}

// A name beside `file` that no earlier backup has: NAME.before-calibration,
// or else with the time, or else with a count as well.
fs::path backup_name(const fs::path& file) {
  std::error_code ec;
  const fs::path plain = file.string() + ".before-calibration";
  if (!fs::exists(plain, ec)) return plain;
  const std::string stamp =
      QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss")).toStdString();
  const std::string stem = plain.string() + "-" + stamp;
  fs::path candidate = stem;
  // Counting starts at 2 because the stamped name without a count is the first: STEM, then STEM-2,
  // STEM-3.
  for (int n = 2; fs::exists(candidate, ec); ++n) candidate = stem + "-" + std::to_string(n);
  return candidate;
}

// One settings file to be replaced: where it is, the name used in messages, and its full new
// content.
struct Replacement {
  fs::path path;
  std::string name;
  std::string text;
};

}  // namespace

Result<Image> read_calibration_picture(const fs::path& file) {
  QImageReader reader(to_qstring(file));
  const QImage loaded = reader.read();
  if (loaded.isNull()) return fail(reader.errorString().toStdString());
  return from_qimage(loaded);
}

int run_calibration(const fs::path& settings_dir, const fs::path& folder,
                    const CalibrationOptions& options) {
  std::error_code ec;
  const std::vector<fs::path> files = picture_files(folder, ec);
  if (ec) {
    say_error("Cannot read the folder " + folder.string() + ": " + ec.message());
    return 1;
  }
  if (files.empty()) {
    say_error("No PNG pictures in " + folder.string() +
              ": record a session or save screenshots with Ctrl+S first. Nothing was written.");
    return 1;
  }
  say(calibrating_line(files.size(), folder.string()));
  // Each picture is reduced as it is read and its capture freed.
  CalibrationInput pictures(files.size());
  for (const fs::path& file : files) {
    // An unwanted picture is passed over before it is decoded, so a damaged file among those does
    // not stop the run.
    if (!pictures.wants_next()) {
      pictures.skip_picture();
      continue;
    }
    const Result<Image> picture = read_calibration_picture(file);
    if (!picture) {
      say_error("Could not read the picture " + file.string() + ": " + picture.why() +
                ". Nothing was written.");
      return 1;
    }
    pictures.add_picture(picture.value());
  }
  return calibrate_and_write(
      settings_dir, pictures, options,
      [](const CalibrationResult& result) {
        say("Cannot calibrate from these pictures:");
        for (const std::string& line : result.problems) say("  " + line);
      },
      [&](const CalibrationResult& result) {
        // The outcome of saving this picture is not looked at: the settings are already written by
        // then, and the exit code stays 0.
        save_calibration_found_picture(settings_dir, files, result);
      });
}

std::string calibrating_line(std::size_t pictures, const std::string& source) {
  return "Calibrating from " + std::to_string(pictures) + " pictures in " + source;
}

int calibrate_and_write(const fs::path& settings_dir, const CalibrationInput& pictures,
                        const CalibrationOptions& options,
                        const std::function<void(const CalibrationResult&)>& explain,
                        const std::function<void(const CalibrationResult&)>& written) {
  std::error_code ec;
  const CalibrationResult result = pictures.calibrate(options);
  for (const std::string& line : result.found) say(line);
  if (!result.layout) {
    explain(result);
    say("Nothing was written.");
    return 1;
  }

  const fs::path main_settings = settings_dir / kMainSettingsFile;
  std::string main_text;
  // The main settings file must exist, since its new text is made from the old one. The dash
  // reader file may be missing.
  if (!read_file(main_settings, main_text)) {
    say_error("Cannot read " + main_settings.string() +
              ": run the calibration in the directory with Velodial's settings files. Nothing "
              "was written.");
    return 1;
  }
  const std::vector<Replacement> replacements = {
      {settings_dir / kDashReaderFile, kDashReaderFile, dash_reader_text(*result.layout)},
      {main_settings, kMainSettingsFile,
       with_cockpit_detection(main_text, result.reference_pixels)},
  };
  // Every earlier file is kept first; only then are the new ones put in
  // their place.
  for (const Replacement& r : replacements) {
    std::string old;
    // Nothing to keep on a first calibration, when this file does not exist yet.
    if (!fs::exists(r.path, ec)) continue;
    // This wording stands when reading fails, because write_file is then not called; when writing
    // fails, write_file puts its own reason here.
    std::string why = "cannot be read";
    const fs::path backup = backup_name(r.path);
    if (!read_file(r.path, old) || !write_file(backup, old, why)) {
      say_error("Could not keep the earlier " + r.name + " as " + backup.filename().string() +
                ": " + why + ". Nothing was written.");
      return 1;
    }
    say("Kept the earlier " + r.name + " as " + backup.filename().string());
  }
  // The files are replaced one after the other, so a failure on the second leaves the first
  // already new; the message here therefore does not claim that nothing was written.
  for (const Replacement& r : replacements) {
    std::string why;
    if (!write_file(r.path, r.text, why)) {
      say_error("Could not write " + r.name + ": " + why);
      return 1;
    }
    say("Wrote " + r.name);
  }
  // Calling an empty std::function throws, and `written` is empty by default. `explain` is called
  // without such a test, so callers must supply it.
  if (written) written(result);
  return 0;
}

}  // namespace velodial
