#pragma once

// How the calibration picture Ctrl+S saves differs from what it must hold,
// for the end-to-end tests on X11 and on Windows alike.

#include <filesystem>
#include <string>

#include "core/dashboard_reader.h"
#include "core/image.h"

namespace velodial::test {

// The picture at `path` against the normalized frame of `client_picture`
// with every digit sample point of `layout` pure red, marked here on our own
// rather than by the program's marking; empty when it holds exactly that.
std::string screenshot_difference(const std::filesystem::path& path, const Image& client_picture,
                                  const DashboardLayout& layout);

}  // namespace velodial::test
