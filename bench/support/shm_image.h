#pragma once

// An XImage whose pixels live in a shared-memory segment attached to the X
// server once: the bare transfer both benchmarks measure against. Detached and
// freed on destruction.

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <sys/ipc.h>
#include <sys/shm.h>

#include <cstddef>

namespace velodial::bench {

class ShmImage {
 public:
  ShmImage(Display* display, Visual* visual, int depth, int width, int height) : display_(display) {
    image_ = XShmCreateImage(display, visual, static_cast<unsigned>(depth), ZPixmap, nullptr,
                             &info_, static_cast<unsigned>(width), static_cast<unsigned>(height));
    if (image_ == nullptr) return;
    info_.shmid =
        shmget(IPC_PRIVATE,
               static_cast<std::size_t>(image_->bytes_per_line) * static_cast<std::size_t>(height),
               IPC_CREAT | 0600);
    info_.shmaddr = image_->data = static_cast<char*>(shmat(info_.shmid, nullptr, 0));
    info_.readOnly = False;
    XShmAttach(display, &info_);
    XSync(display, False);
    // Removed once attached: the segment goes with the last user.
    shmctl(info_.shmid, IPC_RMID, nullptr);
  }
  ~ShmImage() {
    if (image_ == nullptr) return;
    XShmDetach(display_, &info_);
    XSync(display_, False);
    shmdt(info_.shmaddr);
    image_->data = nullptr;
    XDestroyImage(image_);
  }
  ShmImage(const ShmImage&) = delete;
  ShmImage& operator=(const ShmImage&) = delete;

  XImage* get() const { return image_; }

 private:
  Display* display_;
  XShmSegmentInfo info_{};
  XImage* image_ = nullptr;
};

}  // namespace velodial::bench
