#pragma once

#include <filesystem>

namespace velodial {

// The running program's own file as an absolute path, wherever it was
// started from; empty when the system cannot tell.
std::filesystem::path program_file();

}  // namespace velodial
