#include "app/recording/recorder.h"

#include <QDateTime>
#include <QString>
#include <cmath>
#include <cstring>
#include <system_error>

#include "app/png_file.h"
#include "core/console.h"

namespace velodial {
namespace {

namespace fs = std::filesystem;

bool same_pixels(const Image& a, const Image& b) {
  if (a.width() != b.width() || a.height() != b.height() || a.format() != b.format()) {
    return false;
  }
  const auto row_bytes = static_cast<std::size_t>(a.row_bytes());
  for (int y = 0; y < a.height(); ++y) {
    if (std::memcmp(a.row(y), b.row(y), row_bytes) != 0) return false;
  }
  return true;
}

// "000001.png": six digits keep a long recording's names in time order.
std::string picture_name(long number) {
  std::string digits = std::to_string(number);
  if (digits.size() < 6) digits.insert(0, 6 - digits.size(), '0');
  return digits + ".png";
}

std::string megabytes_text(std::uintmax_t bytes) {
  const std::uintmax_t tenths = (bytes + 50'000) / 100'000;
  return std::to_string(tenths / 10) + "." + std::to_string(tenths % 10) + " MB";
}

QString to_qstring(const fs::path& path) { return QString::fromStdU16String(path.u16string()); }

}  // namespace

Recorder::Recorder(fs::path settings_dir, Clock clock, Options options)
    : settings_dir_(std::move(settings_dir)),
      clock_(std::move(clock)),
      options_(std::move(options)) {
  const int count = options_.buffers < 2 ? 2 : options_.buffers;
  for (int i = 0; i < count; ++i) buffers_.push_back(std::make_unique<Buffer>());
  queue_.resize(buffers_.size());
}

Recorder::~Recorder() { stop(); }

void Recorder::toggle() {
  if (recording()) {
    stop();
  } else {
    start();
  }
}

std::optional<fs::path> Recorder::start() {
  std::lock_guard control(control_);
  if (recording()) return std::nullopt;
  // A recording that ended by itself (the disk full) has said so already.
  if (writer_.joinable()) writer_.join();
  if (!start_session()) return std::nullopt;
  {
    std::lock_guard lock(mutex_);
    accepting_ = true;
    previous_ = nullptr;
    dropped_ = 0;
  }
  recording_.store(true, std::memory_order_release);
  say("Recording to " + folder_shown_);
  writer_ = std::thread([this] { write_session(); });
  return folder_;
}

// A new folder named by the date and time, with a suffix should one of that
// name exist, and its index begun.
bool Recorder::start_session() {
  const fs::path recordings = settings_dir_ / kRecordingsFolder;
  const std::string stamp =
      QDateTime::currentDateTime().toString("yyyy-MM-dd_hh-mm-ss").toStdString();
  std::error_code ec;
  fs::create_directories(recordings, ec);
  std::string name = stamp;
  for (int suffix = 2; !ec; ++suffix) {
    if (fs::create_directory(recordings / name, ec)) break;
    if (!ec) name = stamp + "-" + std::to_string(suffix);
  }
  folder_shown_ = std::string(kRecordingsFolder) + "/" + name + "/";
  if (ec) {
    say_error("Cannot record: cannot make the folder " + folder_shown_ + ": " + ec.message());
    return false;
  }
  folder_ = recordings / name;
  index_.setFileName(to_qstring(folder_ / kRecordingIndexFile));
  const std::string header = std::string(kRecordingIndexHeader) + "\n";
  if (!index_.open(QIODevice::WriteOnly | QIODevice::Unbuffered) ||
      index_.write(header.data(), static_cast<qint64>(header.size())) !=
          static_cast<qint64>(header.size())) {
    say_error("Cannot record: cannot write " + folder_shown_ + kRecordingIndexFile + ": " +
              index_.errorString().toStdString());
    index_.close();
    // Nothing half made is left behind.
    fs::remove_all(recordings / name, ec);
    return false;
  }
  start_time_ = clock_();
  written_ = 0;
  bytes_ = 0;
  return true;
}

void Recorder::stop() {
  std::lock_guard control(control_);
  if (!writer_.joinable()) return;
  {
    std::lock_guard lock(mutex_);
    accepting_ = false;
  }
  recording_.store(false, std::memory_order_release);
  wake_.notify_one();
  writer_.join();
}

void Recorder::add(const Image& capture, const TickVerdict& verdict) {
  if (!recording() || capture.empty()) return;
  Buffer* previous = nullptr;
  {
    std::lock_guard lock(mutex_);
    if (!accepting_) return;
    previous = previous_;
  }
  // Only this thread writes into the buffers, and the previous one is never
  // free: it can be read here while the writer reads it too.
  if (previous != nullptr && previous->verdict == verdict &&
      same_pixels(previous->image, capture)) {
    return;
  }
  Buffer* into = nullptr;
  {
    std::lock_guard lock(mutex_);
    for (const std::unique_ptr<Buffer>& buffer : buffers_) {
      if (!buffer->busy && buffer.get() != previous_) {
        into = buffer.get();
        break;
      }
    }
    if (into == nullptr) {
      ++dropped_;
      return;
    }
    into->busy = true;
  }
  // The buffer keeps its memory from picture to picture: no allocation
  // once each has held a capture of this size.
  into->image = capture;
  into->verdict = verdict;
  into->time = clock_();
  {
    std::lock_guard lock(mutex_);
    if (!accepting_) {
      into->busy = false;
      return;
    }
    queue_[(queue_head_ + queue_size_) % queue_.size()] = into;
    ++queue_size_;
    previous_ = into;
  }
  wake_.notify_one();
}

void Recorder::write_session() {
  for (;;) {
    Buffer* buffer = nullptr;
    {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [this] { return queue_size_ > 0 || !accepting_; });
      // What was taken before the stop is written still.
      if (queue_size_ == 0) break;
      buffer = queue_[queue_head_];
      queue_head_ = (queue_head_ + 1) % queue_.size();
      --queue_size_;
    }
    if (options_.before_write) options_.before_write();
    const Result<> written = write_picture(*buffer);
    {
      std::lock_guard lock(mutex_);
      buffer->busy = false;
    }
    if (!written) {
      {
        std::lock_guard lock(mutex_);
        accepting_ = false;
        for (; queue_size_ > 0; --queue_size_) {
          queue_[queue_head_]->busy = false;
          queue_head_ = (queue_head_ + 1) % queue_.size();
        }
      }
      recording_.store(false, std::memory_order_release);
      index_.close();
      say_error("Recording stopped: " + written.why() + "; " + kept_text() + " kept in " +
                folder_shown_ + dropped_text());
      return;
    }
  }
  index_.close();
  say("Recording stopped: " + kept_text() + " in " + folder_shown_ + dropped_text());
}

// The capture as the encoder takes it: RGB, in the writer's own buffer
// unless it is RGB already.
const Image& Recorder::encodable(const Image& capture) {
  if (capture.format() == PixelFormat::rgb) return capture;
  to_rgb(capture, rgb_);
  return rgb_;
}

Result<> Recorder::write_picture(const Buffer& buffer) {
  const std::string name = picture_name(written_ + 1);
  const fs::path path = folder_ / name;
  if (const Result<> saved = save_png(encodable(buffer.image), path); !saved) {
    return fail("cannot write " + folder_shown_ + name + ": " + saved.why());
  }
  std::error_code ec;
  const std::uintmax_t size = fs::file_size(path, ec);
  const auto ms = static_cast<long long>(std::llround((buffer.time - start_time_) * 1000.0));
  const std::string line = index_line(index_entry(name, ms < 0 ? 0 : ms, buffer.verdict)) + "\n";
  // One write per line; a line the disk took only in part is cut off again,
  // and its picture removed, so that the index ends between lines and names
  // only pictures that are there.
  const qint64 before = index_.size();
  if (index_.write(line.data(), static_cast<qint64>(line.size())) !=
      static_cast<qint64>(line.size())) {
    const std::string why = index_.errorString().toStdString();
    index_.resize(before);
    fs::remove(path, ec);
    return fail("cannot write " + folder_shown_ + kRecordingIndexFile + ": " + why);
  }
  ++written_;
  if (!ec) bytes_ += size;
  return {};
}

std::string Recorder::kept_text() const {
  return std::to_string(written_) + (written_ == 1 ? " picture, " : " pictures, ") +
         megabytes_text(bytes_);
}

std::string Recorder::dropped_text() {
  long dropped = 0;
  {
    std::lock_guard lock(mutex_);
    dropped = dropped_;
  }
  if (dropped == 0) return {};
  return "; " + std::to_string(dropped) + (dropped == 1 ? " picture" : " pictures") +
         " dropped while the disk was busy";
}

}  // namespace velodial
