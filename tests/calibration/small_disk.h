#pragma once

// A small tmpfs of our own for the writers' full and read-only disks.

#include <gtest/gtest.h>
#include <sys/mount.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "scratch_dir.h"

namespace velodial::test {

// A small tmpfs of our own inside a scratch directory, unmounted and removed
// afterwards.
class SmallDisk : public ::testing::Test {
 protected:
  void SetUp() override {
    disk_ = scratch_ / "disk";
    std::filesystem::create_directory(disk_);
    if (::mount("tmpfs", disk_.c_str(), "tmpfs", 0, "size=1m") != 0) {
      GTEST_SKIP() << "cannot mount a tmpfs here (" << std::strerror(errno)
                   << "): needs root or CAP_SYS_ADMIN";
    }
    mounted_ = true;
  }
  void TearDown() override {
    if (mounted_) ::umount2(disk_.c_str(), MNT_DETACH);
  }

  // Remounts the disk read-only; false when the system refuses.
  bool make_read_only() {
    return ::mount("tmpfs", disk_.c_str(), "tmpfs", MS_REMOUNT | MS_RDONLY, "size=1m") == 0;
  }

  // Fills the disk to the last byte.
  void fill() {
    std::ofstream filler(disk_ / "filler", std::ios::binary);
    const std::string block(4096, 'x');
    while (filler.write(block.data(), static_cast<std::streamsize>(block.size()))) {
    }
    filler.close();
    std::ofstream tail(disk_ / "filler", std::ios::binary | std::ios::app);
    while (tail.put('x')) {
    }
  }

  ScratchDir scratch_{"disk"};
  std::filesystem::path disk_;
  bool mounted_ = false;
};

}  // namespace velodial::test
