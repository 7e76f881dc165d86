#!/usr/bin/env bash
# shellcheck disable=SC2153 # the capitals are what the outer half hands its inner half, beside its own lower-case names
# The Windows capture benchmark: the Win32 backend cross-built with MinGW-w64
# (optimized, warnings as errors) and its capture timed against one bare
# BitBlt + GetDIBits of the same window, under Wine on a private virtual X
# server, in a fresh Wine prefix that is removed afterwards.
#
#   scripts/bench-win32.sh [--rounds N]
#   BUILD_DIR=dir scripts/bench-win32.sh    the build directory
set -euo pipefail
cd "$(dirname "$0")/.."
# shellcheck source=scripts/lib/mingw-build.sh
. scripts/lib/mingw-build.sh
# shellcheck source=scripts/lib/wine-prefix.sh
. scripts/lib/wine-prefix.sh

build=${BUILD_DIR:-build-win32-bench}
jobs=${JOBS:-$(nproc)}

mingw_configure "$build" -DCMAKE_BUILD_TYPE=Release -DVELODIAL_WERROR=ON \
  -DVELODIAL_CORE_AND_PLATFORM_ONLY=ON -DVELODIAL_BENCH=ON -DBUILD_TESTING=OFF
cmake --build "$build" --target velodial_capture_win32_bench -j "$jobs"
scripts/with-x.sh -- scripts/wine-run.sh \
  "$PWD/$build/bench/capture_win32/velodial_capture_win32_bench.exe" "$@"
