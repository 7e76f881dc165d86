/*
 * Builds the emulator's configuration as one string in memory and touches no file.
 */
#include "tools/dosgame/dosbox_settings.h"

#include <sstream>

namespace velodial::dosgame {

std::string dosbox_conf(const std::string& output, const std::filesystem::path& drive,
                        const std::string& arguments) {
  std::ostringstream conf;
  // The quotes keep a drive path with spaces whole; string() is needed because streaming the path
  // itself would add quotes of its own.
  conf << "[sdl]\nfullscreen=false\noutput=" << output << "\n"
       << "[dosbox]\nmachine=svga_s3\n"
       << "[render]\nframeskip=0\naspect=false\nscaler=normal2x\n"
       << "[cpu]\ncore=normal\ncycles=fixed 3000\n"
       << "[mixer]\nnosound=true\n"
       << "[midi]\nmpu401=none\nmididevice=none\n"
       << "[autoexec]\nmount c \"" << drive.string() << "\"\nc:\nINDYCAR " << arguments
       << "\nexit\n";
  return conf.str();
}

}  // namespace velodial::dosgame
