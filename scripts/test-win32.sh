#!/usr/bin/env bash
# The Windows leg of the tests: ctest in the Windows build directories, each
# test under Wine on a private virtual X server (tests/win32), all in one
# fresh Wine prefix that is removed afterwards. Fails when a test fails, or
# skips though everything it needs was set up.
#  1. The Win32 backend and its tests, cross-built with MinGW-w64 alone.
#  2. The complete program: scripts/windows-release.sh builds it against
#     Qt and SDL built from Debian's sources (cached; the first run takes
#     about 25 minutes longer) and packs the release zip; the zip is unpacked
#     into an empty folder, and velodial.exe from there runs over the Windows
#     demo game, with a compositor as on Windows 8 and later.
#  3. The same velodial.exe over the real DOSBox 0.74 for Windows, built by
#     scripts/windows-dosbox.sh from Debian's sources (cached; the first run
#     takes a few minutes longer), running our DOS stand-in game.
#  4. The demo's and DOSBox's main cases again on a display at 150 %.
#
#   scripts/test-win32.sh [ctest options]   all of them; the options go to both ctest runs
#   BUILD_DIR=dir scripts/test-win32.sh     the backend's build directory
#   WINDOWS_BUILD_DIR=dir scripts/test-win32.sh   the complete program's
#   VELODIAL_WINDOWS_E2E=0 scripts/test-win32.sh   the backend only
#   VELODIAL_WINDOWS_DOSBOX=0 scripts/test-win32.sh   all but the real DOSBox
# GoogleTest's own options go through its environment variables, e.g.
#   GTEST_FILTER='WinsockUdpSocket.*' VELODIAL_WINDOWS_E2E=0 scripts/test-win32.sh
set -euo pipefail
cd "$(dirname "$0")/.."
# shellcheck source=scripts/lib/mingw-build.sh
. scripts/lib/mingw-build.sh
# shellcheck source=scripts/lib/wine-prefix.sh
. scripts/lib/wine-prefix.sh
# shellcheck source=scripts/lib/ctest-suite.sh
. scripts/lib/ctest-suite.sh

build=${BUILD_DIR:-build-win32}
jobs=${JOBS:-$(nproc)}

mingw_configure "$build" -DVELODIAL_WERROR=ON -DVELODIAL_CORE_AND_PLATFORM_ONLY=ON \
  -DVELODIAL_BENCH=OFF
cmake --build "$build" --target velodial_win32_tests -j "$jobs"
ctest_suite "$build" --output-on-failure "$@"
[ "${VELODIAL_WINDOWS_E2E:-1}" = 0 ] && exit 0

echo "== the complete Windows program: build, release zip, end to end under Wine =="
start=$SECONDS
release_build=${WINDOWS_BUILD_DIR:-build-windows}
BUILD_DIR="$release_build" bash scripts/windows-release.sh
echo "(built in $((SECONDS - start)) s)"
# The release as a driver gets it: unpacked into an empty folder.
mkdir "$work/unpacked"
(cd "$work/unpacked" && cmake -E tar xf "$OLDPWD/$release_build/velodial-windows-x64.zip")
export VELODIAL_E2E_DIR="$work/unpacked/velodial-windows-x64"

# Asked for only, while velodial.exe now and then crashes in Qt's watcher
# of threads it adopted (qt_adopted_thread_watcher_function) during a run
# over DOSBox.
selection=(-L program)
if [ "${VELODIAL_WINDOWS_DOSBOX:-1}" = 1 ]; then
  echo "== DOSBox for Windows, for the program's run over the real emulator =="
  start=$SECONDS
  VELODIAL_E2E_DOSBOX=$(bash scripts/windows-dosbox.sh | tail -1)
  export VELODIAL_E2E_DOSBOX
  echo "(DOSBox ready in $((SECONDS - start)) s)"
else
  selection+=(-LE dosbox)
fi
echo "== the complete Windows program under Wine: over the demo, over DOSBox, at 150 % =="
ctest_suite "$release_build" --output-on-failure "${selection[@]}" "$@"
