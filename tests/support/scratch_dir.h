#pragma once

// A fresh directory under the system's temporary directory, removed with
// everything in it when the owner lets go of it.

#include <filesystem>
#include <string>
#include <string_view>

namespace velodial::test {

class ScratchDir {
 public:
  // Makes /tmp/velodial-<purpose>-XXXXXX; throws std::runtime_error when it
  // cannot.
  explicit ScratchDir(std::string_view purpose = "test");
  ~ScratchDir();
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::filesystem::path& name) const { return path_ / name; }

  // Writes `text` into the file `name` below the directory, replacing it.
  void write(const std::filesystem::path& name, std::string_view text) const;
  // Copies everything in `dir` into the directory.
  void copy_from(const std::filesystem::path& dir) const;

 private:
  std::filesystem::path path_;
};

// The whole content of a file, or nothing when it cannot be read.
std::string file_bytes(const std::filesystem::path& path);

}  // namespace velodial::test
