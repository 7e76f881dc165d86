/*
 * Runs the pictures of a recorded folder through crop, cockpit-view test and dashboard reader
 * again and compares the results with the folder's index. Worker threads draw positions in the
 * index from a shared counter and store finished outcomes under a mutex. The calling thread waits
 * for the outcomes in index order, prints and counts them, joins the workers and then sums up. The
 * settings and the index are complete before the first worker starts and are only read from then
 * on.
 */
#include "app/replay.h"

#include <QImage>
#include <QImageReader>
#include <QString>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/png_file.h"
#include "app/recording/recording_index.h"
#include "core/calibration.h"
#include "core/console.h"
#include "core/image_processing.h"
#include "core/startup.h"

namespace velodial {
namespace {

namespace fs = std::filesystem;

constexpr char kDiffers[] = " -- reads differently; recorded: ";

// One line of the index: an entry, or the reason it is none.
struct IndexLine {
  int number = 0;  // in the file, from 1
  std::optional<IndexEntry> entry;
};

// The kind picks the counter and the stream of the line; the line is complete, so the calling
// thread only has to print it.
struct Outcome {
  enum class Kind { as_recorded, differs, unreadable };
  Kind kind = Kind::unreadable;
  std::string line;
};

// A decoded picture's own memory lent to an Image, so that a picture read
// as 32-bit pixels is looked at where it lies, without a copy.
class DecodedPixels : public PixelStore {
 public:
  explicit DecodedPixels(QImage image) : image_(std::move(image)) {}
  // QImage shares its pixels between copies, and bits() makes a deep copy while they are shared.
  // The image is moved in, not copied, so that the pixels stay where they were decoded.
  std::uint8_t* bytes() override { return image_.bits(); }
  std::size_t capacity() const override { return static_cast<std::size_t>(image_.sizeInBytes()); }

 private:
  QImage image_;
};

// The picture as a capture: PNGs of opaque pictures decode as 32-bit
// pixels, blue first in memory, which is the captures' own layout.
Image as_capture(QImage loaded) {
  if (loaded.format() != QImage::Format_RGB32) return from_qimage(loaded);
  // The measures are taken before the move below, which leaves the image empty.
  const int width = loaded.width();
  const int height = loaded.height();
  const int stride = static_cast<int>(loaded.bytesPerLine());
  Image capture;
  capture.adopt(std::make_unique<DecodedPixels>(std::move(loaded)), width, height,
                PixelFormat::bgrx, stride);
  return capture;
}

// Hundredths of a second: "0.15".
std::string seconds_text(long long ms) {
  // Rounds to the nearest hundredth: 1996 ms gives 2001 / 10 = 200, so "2.00". A rest below ten
  // needs its zero: 1050 ms gives 105, so "1.05".
  const long long hundredths = (ms + 5) / 10;
  const long long rest = hundredths % 100;
  return std::to_string(hundredths / 100) + (rest < 10 ? ".0" : ".") + std::to_string(rest);
}

Outcome replay_one(const IndexLine& index_line, const fs::path& folder,
                   const StartupResult& settings) {
  // An index line that could not be parsed still gets an outcome, so it is printed in its place
  // and counts towards the exit status.
  if (!index_line.entry) {
    return {Outcome::Kind::unreadable, std::string(kRecordingIndexFile) + " line " +
                                           std::to_string(index_line.number) +
                                           ": not a line of a recording's index"};
  }
  const IndexEntry& recorded = *index_line.entry;
  QImageReader reader(QString::fromStdU16String((folder / recorded.picture).u16string()));
  QImage loaded = reader.read();
  if (loaded.isNull()) {
    return {Outcome::Kind::unreadable,
            recorded.picture + ": cannot read the picture: " + reader.errorString().toStdString()};
  }
  const Image capture = as_capture(std::move(loaded));
  // The live run cut a locked picture with the pinned box, not its own.
  const auto [frame, box] = recorded.box_locked
                                ? crop_black_borders_with_coords(capture, recorded.box)
                                : crop_black_borders_with_coords(capture);
  const CockpitDetection& detection = settings.detection;
  const bool in_view = is_in_cockpit_view(frame, detection.pixels);
  // The dashboard is read only in the cockpit view; otherwise the text stays empty and is neither
  // printed nor compared.
  const std::string readings =
      in_view ? readings_text(read_dashboard(frame, settings.layout)) : std::string();

  Outcome outcome;
  outcome.line = recorded.picture + " at " + std::to_string(recorded.ms) + " ms, box " +
                 box_text(box) + (recorded.box_locked ? " locked" : "") + ": " +
                 describe_cockpit_view(frame, detection.pixels, detection.labels) +
                 (in_view ? "; " + readings : "");
  std::vector<std::string> was;
  if (box != recorded.box) was.push_back("box " + box_text(recorded.box));
  // There are just two views, so where they differ the recorded one is the opposite of this one.
  if (in_view != recorded.in_cockpit_view) was.emplace_back(cockpit_view_text(!in_view));
  // Readings can be compared only when both runs saw the cockpit; otherwise the view is already
  // noted as the difference.
  if (in_view && recorded.in_cockpit_view && readings != recorded.readings) {
    was.push_back(recorded.readings);
  }
  outcome.kind = was.empty() ? Outcome::Kind::as_recorded : Outcome::Kind::differs;
  // The first difference follows the marker, later ones a semicolon. If box and readings both
  // changed, the line ends in " -- reads differently; recorded: box (0, 40, 640, 440); Readings:
  // rpm 6420".
  for (std::size_t i = 0; i < was.size(); ++i) {
    outcome.line += (i == 0 ? kDiffers : "; ") + was[i];
  }
  return outcome;
}

std::optional<std::vector<IndexLine>> read_index(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::vector<IndexLine> lines;
  std::string text;
  for (int number = 1; std::getline(in, text); ++number) {
    // Skipped lines still count, as the loop header raises the number, so a message names the line
    // an editor shows. Binary mode keeps a carriage return, hence the test for a line that holds
    // nothing else.
    if (text.empty() || text.front() == '#' || text == "\r") continue;
    lines.push_back({number, parse_index_line(text)});
  }
  return lines;
}

}  // namespace

int replay_recording(const fs::path& settings_dir, const fs::path& folder) {
  // Comes first, so that a settings problem throws before any thread exists, and before the clock
  // starts, so that the time reported leaves out loading the settings.
  const StartupResult settings = run_startup(settings_dir, Banner::left_out);
  const auto started = std::chrono::steady_clock::now();
  const std::string shown = folder.generic_string();
  const std::optional<std::vector<IndexLine>> index = read_index(folder / kRecordingIndexFile);
  if (!index) {
    say_error("Cannot replay " + shown + ": it holds no readable " + kRecordingIndexFile +
              " (a folder that Velodial recorded into under recordings/ does)");
    return 1;
  }

  // Each picture is read on its own, so they are read side by side and
  // said in order.
  const std::size_t count = index->size();
  std::vector<std::optional<Outcome>> outcomes(count);
  std::mutex mutex;
  std::condition_variable done;
  std::atomic<std::size_t> next{0};
  // hardware_concurrency() may return 0 when it is unknown; the clamp makes that one thread, and
  // 16 cores become 8.
  const std::size_t threads = std::clamp<std::size_t>(std::thread::hardware_concurrency(), 1, 8);
  std::vector<std::thread> workers;
  // No more threads than pictures: 8 possible threads and 3 pictures start 3, and an empty index
  // starts none.
  for (std::size_t t = 0; t < std::min(threads, count); ++t) {
    workers.emplace_back([&] {
      // fetch_add() hands out each position once, so no two workers take the same picture. A
      // worker ends when it draws a position past the last.
      for (std::size_t i; (i = next.fetch_add(1)) < count;) {
        // The slow work is done without the lock, which is held only to store the result;
        // otherwise the pictures would be read one after another.
        Outcome outcome = replay_one((*index)[i], folder, settings);
        std::lock_guard lock(mutex);
        outcomes[i] = std::move(outcome);
        done.notify_all();
      }
    });
  }
  std::size_t as_recorded = 0;
  std::size_t differs = 0;
  std::size_t unreadable = 0;
  for (std::size_t i = 0; i < count; ++i) {
    Outcome outcome;
    {
      std::unique_lock lock(mutex);
      // A worker may finish a later picture first, so a wake-up need not mean this one is ready;
      // the condition is tested again each time. An outcome stored before the wait begins is taken
      // at once.
      done.wait(lock, [&] { return outcomes[i].has_value(); });
      outcome = std::move(*outcomes[i]);
    }
    switch (outcome.kind) {
      case Outcome::Kind::as_recorded:
        ++as_recorded;
        say(outcome.line);
        break;
      case Outcome::Kind::differs:
        ++differs;
        say(outcome.line);
        break;
      case Outcome::Kind::unreadable:
        ++unreadable;
        say_error(outcome.line);
        break;
    }
  }
  // All outcomes have been taken by now, so the workers are about to end. They use this function's
  // locals, and destroying a thread that was not joined would terminate the program.
  for (std::thread& worker : workers) worker.join();

  long long recorded_ms = 0;
  for (const IndexLine& line : *index) {
    // The latest time among the parsed lines stands for the length of the recording; it stays 0
    // when there are none.
    if (line.entry) recorded_ms = std::max(recorded_ms, line.entry->ms);
  }
  const long long took_ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                                std::chrono::steady_clock::now() - started)
                                .count();
  std::string summary = "Replayed " + std::to_string(count) +
                        (count == 1 ? " picture" : " pictures") + " of " + shown + " (" +
                        seconds_text(recorded_ms) + " s recorded) in " + seconds_text(took_ms) +
                        " s: " + std::to_string(as_recorded) + " read as recorded, " +
                        std::to_string(differs) + " read differently";
  if (unreadable > 0) summary += ", " + std::to_string(unreadable) + " could not be read";
  say(summary);
  // Differences alone do not change the status. An index without entries also gets here and
  // returns 0.
  return unreadable > 0 ? 1 : 0;
}

}  // namespace velodial
