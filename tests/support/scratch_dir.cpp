/*
 * Makes a uniquely named directory on construction and deletes its whole tree on destruction, with
 * helpers to fill it and read files back.
 */
#include "scratch_dir.h"

#include <stdlib.h>

#include <fstream>
#include <sstream>
#include <stdexcept>

namespace velodial::test {

namespace fs = std::filesystem;

ScratchDir::ScratchDir(std::string_view purpose) {
  std::string pattern =
      (fs::temp_directory_path() / ("velodial-" + std::string(purpose) + "-XXXXXX")).string();
  // mkdtemp replaces the X's in place, so `pattern` then holds the real name.
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("cannot make " + pattern);
  // As the working directory of a program in it reads: no link on the way.
  path_ = fs::canonical(pattern);
}

ScratchDir::~ScratchDir() {
  // With an error_code, remove_all reports a failed removal there instead of throwing out of the
  // destructor.
  std::error_code ignored;
  fs::remove_all(path_, ignored);
}

void ScratchDir::write(const fs::path& name, std::string_view text) const {
  std::ofstream out(path_ / name, std::ios::binary | std::ios::trunc);
  out << text;
  if (!out) throw std::runtime_error("cannot write " + (path_ / name).string());
}

void ScratchDir::copy_from(const fs::path& dir) const {
  // Without an overwrite option, a file that already exists here makes this throw.
  fs::copy(dir, path_, fs::copy_options::recursive);
}

std::string file_bytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace velodial::test
