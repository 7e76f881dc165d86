// Recordings of the game's captures: every changed capture kept as a PNG
// that reads back pixel for pixel, with its index line; a full disk or a
// folder that cannot be written stops the recording with one line and keeps
// what was written; and a slow disk makes the frame cycle drop pictures, and
// say how many, rather than wait, with no allocation once its buffers are
// filled.

#include "app/recording/recorder.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QImage>
#include <condition_variable>
#include <fstream>
#include <functional>
#include <mutex>
#include <random>
#include <set>
#include <sstream>

#include "allocation_counter.h"
#include "app/png_file.h"
#include "core/calibration.h"
#include "manual_clock.h"
#include "poll.h"
#include "scratch_dir.h"
#include "small_disk.h"

namespace velodial {
namespace {

namespace fs = std::filesystem;
using test::poll_until;

// Noise does not compress: a PNG about as large as the raw pixels.
Image noise(int width, int height, unsigned seed, PixelFormat format = PixelFormat::bgrx) {
  Image image(width, height, format);
  std::mt19937 random(seed);
  for (std::size_t i = 0; i < image.size_bytes(); ++i) {
    image.data()[i] = static_cast<std::uint8_t>(random());
  }
  // The fourth byte of BGRX means nothing; the window system leaves it 0.
  if (format == PixelFormat::bgrx) {
    for (std::size_t i = 3; i < image.size_bytes(); i += 4) image.data()[i] = 0;
  }
  return image;
}

DashboardReadings calm_readings() {
  DashboardReadings r;
  r.rpm = 6420;
  r.boost = 52;
  r.temp = 181;
  r.fuel = 32.75;
  r.mph = 187;
  r.gear = 1;
  r.f_rollbar = 2;
  r.r_rollbar = 5;
  r.brake = 4;
  r.boost_knob = 7;
  return r;
}

const TickVerdict kInView{{0, 40, 64, 88}, false, calm_readings()};
const TickVerdict kOutOfView{{0, 0, 64, 48}, false, std::nullopt};

std::vector<std::string> lines_of_file(const fs::path& path) {
  std::ifstream in(path);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The recording's folder named in "Recording to recordings/NAME/".
fs::path folder_said(const fs::path& dir, const std::string& out) {
  const std::string prefix = "Recording to ";
  const auto at = out.find(prefix);
  if (at == std::string::npos) return {};
  const auto end = out.find("/\n", at);
  if (end == std::string::npos) return {};
  return dir / out.substr(at + prefix.size(), end - at - prefix.size());
}

// The size of a recording's pictures as the recorder says it: "0.3 MB".
std::string megabytes_in(const fs::path& folder) {
  std::uintmax_t bytes = 0;
  for (const auto& entry : fs::directory_iterator(folder)) {
    if (entry.path().extension() == ".png") bytes += entry.file_size();
  }
  const std::uintmax_t tenths = (bytes + 50'000) / 100'000;
  return std::to_string(tenths / 10) + "." + std::to_string(tenths % 10) + " MB";
}

std::set<std::string> names_in(const fs::path& dir) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) names.insert(entry.path().filename());
  return names;
}

// The index's entries, checked to be lines the index writes.
std::vector<IndexEntry> index_of(const fs::path& folder) {
  std::vector<IndexEntry> entries;
  const std::vector<std::string> lines = lines_of_file(folder / kRecordingIndexFile);
  EXPECT_FALSE(lines.empty());
  if (!lines.empty()) {
    EXPECT_EQ(lines.front(), kRecordingIndexHeader);
  }
  for (std::size_t i = 1; i < lines.size(); ++i) {
    const std::optional<IndexEntry> entry = parse_index_line(lines[i]);
    EXPECT_TRUE(entry.has_value()) << lines[i];
    if (entry) entries.push_back(*entry);
  }
  return entries;
}

Image read_png(const fs::path& path) {
  const QImage read(QString::fromStdString(path.string()));
  EXPECT_FALSE(read.isNull()) << path;
  return from_qimage(read);
}

TEST(Recorder, KeepsEachChangedCaptureLosslesslyWithItsIndexLine) {
  test::ScratchDir dir("recording");
  test::ManualClock time;
  time.now = 100;
  // Enough buffers that no picture can be dropped however slow the writer.
  Recorder recorder(dir.path(), time.clock(), {.buffers = 8, .before_write = {}});

  const Image first = noise(64, 48, 1);
  const Image second = noise(64, 48, 2, PixelFormat::rgb);
  const Image larger = noise(80, 60, 3);
  struct Tick {
    double at;
    const Image* capture;
    TickVerdict verdict;
    bool kept;
  };
  const TickVerdict locked{{2, 2, 60, 40}, true, calm_readings()};
  const Tick ticks[] = {
      {100.0, &first, kInView, true},
      {100.05, &first, kInView, false},     // nothing changed
      {100.10, &first, kOutOfView, true},   // the same picture read otherwise
      {100.15, &second, kOutOfView, true},  // another picture, now RGB
      {100.20, &second, kOutOfView, false},
      {100.25, &larger, locked, true},  // the window grew; the box pinned
      {100.30, &first, kInView, true},  // back to an earlier picture
  };
  testing::internal::CaptureStdout();
  recorder.start();
  EXPECT_TRUE(recorder.recording());
  for (const Tick& tick : ticks) {
    time.now = tick.at;
    recorder.add(*tick.capture, tick.verdict);
  }
  recorder.stop();
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_FALSE(recorder.recording());

  const fs::path folder = folder_said(dir.path(), out);
  ASSERT_FALSE(folder.empty()) << out;
  EXPECT_EQ(folder.parent_path(), dir / "recordings");
  // Named by the date and time it started: 2027-01-05_14-03-22.
  const QDateTime stamp = QDateTime::fromString(
      QString::fromStdString(folder.filename().string().substr(0, 19)), "yyyy-MM-dd_hh-mm-ss");
  EXPECT_TRUE(stamp.isValid()) << folder;
  EXPECT_LT(std::abs(stamp.secsTo(QDateTime::currentDateTime())), 60) << folder;

  std::vector<const Tick*> kept;
  for (const Tick& tick : ticks) {
    if (tick.kept) kept.push_back(&tick);
  }
  const std::vector<IndexEntry> entries = index_of(folder);
  ASSERT_EQ(entries.size(), kept.size());
  std::set<std::string> files = {kRecordingIndexFile};
  for (std::size_t i = 0; i < kept.size(); ++i) {
    SCOPED_TRACE(i);
    const IndexEntry& e = entries[i];
    const std::string name = "00000" + std::to_string(i + 1) + ".png";
    EXPECT_EQ(e.picture, name);
    files.insert(name);
    EXPECT_EQ(e.ms, std::llround((kept[i]->at - 100.0) * 1000));
    EXPECT_EQ(e.box, kept[i]->verdict.box);
    EXPECT_EQ(e.box_locked, kept[i]->verdict.box_locked);
    EXPECT_EQ(e.in_cockpit_view, kept[i]->verdict.readings.has_value());
    EXPECT_EQ(e.readings,
              kept[i]->verdict.readings ? readings_text(*kept[i]->verdict.readings) : "");
    EXPECT_EQ(read_png(folder / name), to_rgb(*kept[i]->capture));
  }
  // No temporary file is left.
  EXPECT_EQ(names_in(folder), files);
  EXPECT_NE(out.find("Recording stopped: 5 pictures, " + megabytes_in(folder) + " in recordings/" +
                     folder.filename().string() + "/\n"),
            std::string::npos)
      << out;
}

TEST(Recorder, ARecordingStartedInTheSameSecondGetsAFolderOfItsOwn) {
  test::ScratchDir dir("recording");
  test::ManualClock time;
  // Folders for this second and the next ones exist already.
  std::set<std::string> taken;
  const QDateTime now = QDateTime::currentDateTime();
  for (int s = 0; s < 5; ++s) {
    const std::string name = now.addSecs(s).toString("yyyy-MM-dd_hh-mm-ss").toStdString();
    fs::create_directories(dir / "recordings" / name);
    taken.insert(name);
  }
  Recorder recorder(dir.path(), time.clock());
  testing::internal::CaptureStdout();
  recorder.start();
  recorder.stop();
  const std::string out = testing::internal::GetCapturedStdout();
  const std::string name = folder_said(dir.path(), out).filename().string();
  ASSERT_GT(name.size(), 2u) << out;
  EXPECT_EQ(name.substr(name.size() - 2), "-2") << out;
  EXPECT_TRUE(taken.count(name.substr(0, name.size() - 2))) << out;
  for (const std::string& t : taken) EXPECT_TRUE(fs::is_empty(dir / "recordings" / t)) << t;
}

TEST(RecordingIndex, LinesReadBackAsWrittenAndOthersAreRefused) {
  const IndexEntry entries[] = {
      index_entry("000001.png", 0, kInView),
      index_entry("000002.png", 123456, kOutOfView),
      index_entry("000003.png", 50, {{-3, 0, 700, 500}, true, calm_readings()}),
  };
  for (const IndexEntry& e : entries) {
    SCOPED_TRACE(index_line(e));
    const std::optional<IndexEntry> read = parse_index_line(index_line(e));
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(read->picture, e.picture);
    EXPECT_EQ(read->ms, e.ms);
    EXPECT_EQ(read->box, e.box);
    EXPECT_EQ(read->box_locked, e.box_locked);
    EXPECT_EQ(read->in_cockpit_view, e.in_cockpit_view);
    EXPECT_EQ(read->readings, e.readings);
  }
  EXPECT_EQ(index_line(entries[1]), "000002.png\t123456\t(0, 0, 64, 48)\tnot in cockpit view\t-");
  const char* refused[] = {
      "",
      "000001.png\t0\t(0, 0, 64, 48)\tnot in cockpit view",
      "000001.png\tsoon\t(0, 0, 64, 48)\tnot in cockpit view\t-",
      "000001.png\t-5\t(0, 0, 64, 48)\tnot in cockpit view\t-",
      "000001.png\t0\t(0, 0, 64)\tnot in cockpit view\t-",
      "000001.png\t0\t(0, 0, 64, 48) pinned\tnot in cockpit view\t-",
      "000001.png\t0\t(0, 0, 64, 48)\tmaybe\t-",
      "000001.png\t0\t(0, 0, 64, 48)\tin cockpit view\t-",
      "000001.png\t0\t(0, 0, 64, 48)\tnot in cockpit view\tReadings: rpm 1",
      "\t0\t(0, 0, 64, 48)\tnot in cockpit view\t-",
  };
  for (const char* line : refused) EXPECT_FALSE(parse_index_line(line).has_value()) << line;
}

// The writer waits before each picture until the test lets it go on.
class Gate {
 public:
  void before_write() {
    std::unique_lock lock(mutex_);
    ++arrived_;
    changed_.notify_all();
    changed_.wait(lock, [this] { return permits_ > 0; });
    --permits_;
  }
  void permit(int n) {
    std::lock_guard lock(mutex_);
    permits_ += n;
    changed_.notify_all();
  }
  // Waits until the writer has come to its `n`th picture.
  bool wait_arrived(int n) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(30), [&] { return arrived_ >= n; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  int arrived_ = 0;
  int permits_ = 0;
};

TEST(Recorder, ASlowDiskMakesTheFrameCycleDropPicturesRatherThanWait) {
  test::ScratchDir dir("recording");
  test::ManualClock time;
  Gate gate;
  Recorder recorder(dir.path(), time.clock(),
                    {.buffers = 4, .before_write = [&] { gate.before_write(); }});
  std::vector<Image> pictures;
  for (unsigned i = 0; i < 14; ++i) pictures.push_back(noise(64, 48, 10 + i));

  testing::internal::CaptureStdout();
  recorder.start();
  // The writer holds every buffer and writes nothing: four pictures are
  // taken, the next six dropped, and not one of these calls waits for it.
  for (int i = 0; i < 10; ++i) recorder.add(pictures[i], kInView);
  // It writes three and waits before the fourth: three buffers are free
  // again, each holding a picture of the same size. Filling them allocates
  // nothing, and the next one is dropped.
  gate.permit(3);
  ASSERT_TRUE(gate.wait_arrived(4));
  const long allocated = test::allocations();
  for (int i = 10; i < 14; ++i) recorder.add(pictures[i], kInView);
  EXPECT_EQ(test::allocations() - allocated, 0);
  gate.permit(1000);
  recorder.stop();
  const std::string out = testing::internal::GetCapturedStdout();

  const fs::path folder = folder_said(dir.path(), out);
  ASSERT_FALSE(folder.empty()) << out;
  const std::vector<IndexEntry> entries = index_of(folder);
  const int kept[] = {0, 1, 2, 3, 10, 11, 12};
  ASSERT_EQ(entries.size(), std::size(kept));
  for (std::size_t i = 0; i < entries.size(); ++i) {
    EXPECT_EQ(read_png(folder / entries[i].picture), to_rgb(pictures[kept[i]])) << i;
  }
  EXPECT_NE(
      out.find("Recording stopped: 7 pictures, " + megabytes_in(folder) + " in recordings/" +
               folder.filename().string() + "/; 7 pictures dropped while the disk was busy\n"),
      std::string::npos)
      << out;
}

using RecorderOnSmallDisk = test::SmallDisk;

// The one recording folder on the disk.
fs::path only_recording(const fs::path& dir) {
  std::vector<fs::path> folders;
  for (const auto& entry : fs::directory_iterator(dir / "recordings")) {
    folders.push_back(entry.path());
  }
  EXPECT_EQ(folders.size(), 1u);
  return folders.empty() ? fs::path() : folders.front();
}

std::vector<std::string> nonempty_lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    if (!line.empty()) lines.push_back(line);
  }
  return lines;
}

TEST_F(RecorderOnSmallDisk, AFullDiskStopsTheRecordingWithOneLineAndKeepsWhatWasWritten) {
  test::ManualClock time;
  Recorder recorder(disk_, time.clock());
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  recorder.start();
  const fs::path folder = only_recording(disk_);
  const fs::path index = folder / kRecordingIndexFile;
  // 180 KB a picture on a disk of 1 MB, one at a time, so that none is
  // dropped.
  std::vector<Image> pictures;
  for (unsigned i = 0; i < 20 && recorder.recording(); ++i) {
    time.now += 0.05;
    pictures.push_back(noise(320, 192, 100 + i));
    recorder.add(pictures.back(), kInView);
    ASSERT_TRUE(
        poll_until([&] { return !recorder.recording() || lines_of_file(index).size() == i + 2; },
                   std::chrono::seconds(30)));
  }
  EXPECT_FALSE(recorder.recording());
  // The run goes on: the next ticks are taken by nothing, and nothing more
  // is said.
  recorder.add(noise(320, 192, 1), kInView);
  recorder.stop();
  const std::string out = testing::internal::GetCapturedStdout();
  const std::string err = testing::internal::GetCapturedStderr();

  const std::string shown = "recordings/" + folder.filename().string() + "/";
  EXPECT_EQ(nonempty_lines(out), std::vector<std::string>{"Recording to " + shown});
  const std::vector<std::string> said = nonempty_lines(err);
  ASSERT_EQ(said.size(), 1u) << err;
  EXPECT_EQ(said[0].rfind("Recording stopped: cannot write " + shown, 0), 0u) << err;
  EXPECT_NE(said[0].find("No space left on device"), std::string::npos) << err;
  const std::vector<IndexEntry> entries = index_of(folder);
  ASSERT_GE(entries.size(), 2u);
  ASSERT_LT(entries.size(), pictures.size());
  EXPECT_NE(said[0].find("; " + std::to_string(entries.size()) + " pictures, "), std::string::npos)
      << err;
  EXPECT_EQ(said[0].substr(said[0].size() - (" kept in " + shown).size()), " kept in " + shown);
  // Every picture the index names reads back whole, and nothing else is
  // left.
  std::set<std::string> files = {kRecordingIndexFile};
  for (std::size_t i = 0; i < entries.size(); ++i) {
    files.insert(entries[i].picture);
    EXPECT_EQ(read_png(folder / entries[i].picture), to_rgb(pictures[i])) << i;
  }
  EXPECT_EQ(names_in(folder), files);
}

TEST_F(RecorderOnSmallDisk, AFolderThatCannotBeWrittenIsSaidAndNothingIsRecorded) {
  const struct {
    const char* what;
    std::function<void()> spoil;
    const char* said;  // the start of the line
    const char* why;
  } cases[] = {
      {"a file where the recordings go", [&] { std::ofstream(disk_ / "recordings") << "x"; },
       "Cannot record: cannot make the folder recordings/", ""},
      {"a full disk", [&] { fill(); }, "Cannot record: cannot ", "No space left on device"},
      {"a read-only disk", [&] { ASSERT_TRUE(make_read_only()); },
       "Cannot record: cannot make the folder recordings/", "Read-only file system"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    c.spoil();
    test::ManualClock time;
    Recorder recorder(disk_, time.clock());
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    recorder.start();
    EXPECT_FALSE(recorder.recording());
    recorder.add(noise(32, 24, 7), kInView);
    recorder.stop();
    const std::string out = testing::internal::GetCapturedStdout();
    const std::vector<std::string> said = nonempty_lines(testing::internal::GetCapturedStderr());
    EXPECT_EQ(out, "");
    ASSERT_EQ(said.size(), 1u);
    EXPECT_EQ(said[0].rfind(c.said, 0), 0u) << said[0];
    EXPECT_NE(said[0].find(c.why), std::string::npos) << said[0];
    // Nothing half made is left behind.
    if (fs::is_directory(disk_ / "recordings")) {
      EXPECT_TRUE(fs::is_empty(disk_ / "recordings"));
    }
    std::error_code ec;
    fs::remove(disk_ / "recordings", ec);
    fs::remove(disk_ / "filler", ec);
  }
}

}  // namespace
}  // namespace velodial
