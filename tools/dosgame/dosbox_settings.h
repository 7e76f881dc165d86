#pragma once

#include <filesystem>
#include <string>

namespace velodial::dosgame {

// The emulator's settings for the tests that run the DOS program in it. They
// keep the picture exact: one window pixel per picture pixel doubled
// (normal2x), no stretching to 4:3 (aspect); and a fixed speed, so that the
// emulator never renames its window meanwhile. `drive` is mounted as C:,
// where the game starts with `arguments` (the gear to start in, or "S" for
// a session: indycar.asm); when it ends, so does the emulator.
std::string dosbox_conf(const std::string& output, const std::filesystem::path& drive,
                        const std::string& arguments);

}  // namespace velodial::dosgame
