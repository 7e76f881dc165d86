/*
 * Finds the path of the running executable through the /proc/self/exe link, empty when it cannot
 * be read.
 */
#include "platform/program_file.h"

#include <system_error>

namespace velodial {

std::filesystem::path program_file() {
  std::error_code ec;
  std::filesystem::path file = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::filesystem::path() : file;
}

}  // namespace velodial
