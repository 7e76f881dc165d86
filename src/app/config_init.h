#pragma once

// `velodial --init [FOLDER]`: the default configuration copied into a folder
// of the driver's own, so that Velodial can be started there.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velodial {

// The folders that may hold the default configuration, in the order they
// are tried, for the program file `program`:
//  - <the program's folder>/../share/velodial/config: an installation under
//    any prefix (a package, `cmake --install`);
//  - the program's own folder: the Windows release keeps the settings
//    beside velodial.exe;
//  - the source tree's config/, for a program still in its build tree.
// None when the program's own file is not known.
std::vector<std::filesystem::path> default_config_places(const std::filesystem::path& program);

// The first of those places that holds the three settings files.
std::optional<std::filesystem::path> find_default_config(const std::filesystem::path& program);

// The files of the default configuration in `source`, relative to it: the
// three settings files, then everything under assets/ by name. Other files
// there (the Windows release's program and DLLs, pictures Velodial saved)
// are no part of it.
std::vector<std::filesystem::path> default_config_files(const std::filesystem::path& source);

// What a driver types to start this program from another folder: the name
// as typed (`velodial`) when the search path finds this very program under
// it, otherwise the program's full path.
std::string start_command(std::string_view typed_name, const std::filesystem::path& program);

// Copies the default configuration from `source` into `folder` (made if
// missing), never replacing a file that is there: names every file written
// and every file kept, then says how to start Velodial there. Returns the
// exit status: 0, or 1 with a message naming the folder that cannot be
// written (or the file that cannot be read).
int init_config(const std::filesystem::path& source, const std::filesystem::path& folder,
                const std::string& start);

// `velodial --init [FOLDER]` for the program typed as `typed_name`: the
// default configuration beside the installed program copied into FOLDER (the
// current folder when none is given), as init_config does. Returns the exit
// status; 1 also when no default configuration is found.
int run_init(const std::optional<std::string>& folder, const char* typed_name);

}  // namespace velodial
