#pragma once

#include <QFile>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/recording/recording_index.h"
#include "core/clock.h"
#include "core/image.h"
#include "core/result.h"

namespace velodial {

// Records the game's captures as they came, losslessly, with what the frame
// cycle read from each: a folder of its own under "recordings/" in the
// settings folder, named by the date and time it started, holding PNG
// pictures "000001.png", … in time order and "index.txt" (see
// recording_index.h). Only pictures that changed are kept: a tick whose
// capture and verdict are those of the last picture taken adds nothing.
//
// The frame cycle only copies a capture into a free buffer of a few made
// beforehand, or drops it when the writer thread holds them all; it never
// waits for the writer or the disk. The writer encodes and writes each
// picture under a temporary name and renames it when complete, then appends
// its index line whole, so that a recording cut short anywhere stays
// readable. A picture or a line that cannot be written ends the recording
// with one line saying why; the run goes on.
//
// Threads: add() is called by the frame cycle alone; start(), stop() and
// toggle() by any other thread (the hotkey's, or the main thread before and
// after the run), one at a time among themselves.
class Recorder {
 public:
  struct Options {
    // Pictures that may wait for the writer, plus the last one taken, which
    // the next capture is compared with.
    int buffers = 4;
    // Called on the writer thread before each picture is written: tests
    // make a slow disk with it.
    std::function<void()> before_write;
  };

  Recorder(std::filesystem::path settings_dir, Clock clock, Options options);
  Recorder(std::filesystem::path settings_dir, Clock clock)
      : Recorder(std::move(settings_dir), std::move(clock), Options{}) {}
  // Stops a recording that still runs, saying what it kept.
  ~Recorder();
  Recorder(const Recorder&) = delete;
  Recorder& operator=(const Recorder&) = delete;

  // Whether captures are being taken now.
  bool recording() const { return recording_.load(std::memory_order_acquire); }

  // Makes the recording's folder, says "Recording to recordings/…/" and
  // returns the folder, or says on the error stream why it cannot record.
  // Nothing when a recording runs already.
  std::optional<std::filesystem::path> start();
  // Writes what waits, then says how many pictures and MB were kept (and
  // how many were dropped, if any). Nothing when no recording runs.
  void stop();
  void toggle();

  // Frame cycle: takes `capture` and the verdict made from it, unless it is
  // the same as the last picture taken, or no buffer is free (dropped).
  void add(const Image& capture, const TickVerdict& verdict);

 private:
  struct Buffer {
    Image image;
    TickVerdict verdict;
    double time = 0;
    // Filled or being filled, waiting for the writer or being written.
    bool busy = false;
  };

  bool start_session();
  void write_session();
  const Image& encodable(const Image& capture);
  // Writes one picture and its index line; the reason when it cannot.
  Result<> write_picture(const Buffer& buffer);
  // What the recording kept: "12 pictures, 3.4 MB".
  std::string kept_text() const;
  // "; 5 pictures dropped while the disk was busy", or nothing.
  std::string dropped_text();

  const std::filesystem::path settings_dir_;
  const Clock clock_;
  const Options options_;

  std::atomic<bool> recording_{false};

  // Shared by the frame cycle and the writer.
  std::mutex mutex_;
  std::condition_variable wake_;
  bool accepting_ = false;
  std::vector<std::unique_ptr<Buffer>> buffers_;
  // Waiting for the writer, oldest first: a ring as large as buffers_.
  std::vector<Buffer*> queue_;
  std::size_t queue_head_ = 0;
  std::size_t queue_size_ = 0;
  // The last buffer taken; kept until the next is, to compare captures with.
  Buffer* previous_ = nullptr;
  long dropped_ = 0;

  // The running recording's, used by the control thread while it starts
  // and stops and by the writer meanwhile.
  std::mutex control_;
  std::thread writer_;
  std::filesystem::path folder_;
  std::string folder_shown_;  // "recordings/2027-01-05_14-03-22/"
  QFile index_;
  double start_time_ = 0;
  long written_ = 0;
  std::uintmax_t bytes_ = 0;
  // The writer's own: a BGRX capture turned into RGB for the encoder.
  Image rgb_;
};

}  // namespace velodial
