#pragma once

#include <memory>

namespace velodial::e2e {

// Counts Velodial's frame cycles that captured the game, as the X server of
// $DISPLAY sees them, through its RECORD extension. Each such cycle reads the
// game window's pixmap with one MIT-SHM GetImage request; a run of requests
// with consecutive sequence numbers counts as one cycle all the same. No
// other client of the test desktop reads pictures through shared memory.
// Counting starts at construction.
class FrameCycleCounter {
 public:
  FrameCycleCounter();
  ~FrameCycleCounter();
  FrameCycleCounter(const FrameCycleCounter&) = delete;
  FrameCycleCounter& operator=(const FrameCycleCounter&) = delete;

  // False when the server does not record (no RECORD or MIT-SHM extension).
  bool recording() const;
  long cycles() const;
  // The GetImage requests seen.
  long requests() const;

 private:
  struct Recorder;
  std::unique_ptr<Recorder> recorder_;
};

}  // namespace velodial::e2e
