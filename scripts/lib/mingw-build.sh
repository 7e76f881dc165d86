# shellcheck shell=bash
# Sourced by the scripts that cross-build Velodial for Windows with
# MinGW-w64 (cmake/mingw-w64.cmake).
#
#   mingw_configure <build dir> [cmake options...]
# configures <build dir> with Ninja and that toolchain, quietly. The
# toolchain can only be chosen when the build directory is new; later runs
# keep the one it has.
mingw_configure() {
  local build=$1 root
  shift
  root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
  local configure=(-G Ninja "$@")
  [ -f "$build/CMakeCache.txt" ] || configure+=(-DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64.cmake")
  cmake -S "$root" -B "$build" "${configure[@]}" >/dev/null
}
