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

build=${BUILD_DIR:-build-win32-bench}
jobs=${JOBS:-$(nproc)}

if [ "${1:-}" != "--inside-x" ]; then
  configure=(-G Ninja -DCMAKE_BUILD_TYPE=Release -DVELODIAL_WERROR=ON
    -DVELODIAL_CORE_AND_PLATFORM_ONLY=ON -DVELODIAL_BENCH=ON -DBUILD_TESTING=OFF)
  # The toolchain can only be chosen when the build directory is new.
  [ -f "$build/CMakeCache.txt" ] || configure+=(-DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/mingw-w64.cmake")
  cmake -S . -B "$build" "${configure[@]}" >/dev/null
  cmake --build "$build" --target velodial_capture_win32_bench -j "$jobs"

  . scripts/lib/wine-prefix.sh
  WORK="$work" BUILD="$build" scripts/with-x.sh -- bash "$0" --inside-x "$@"
  exit $?
fi

# --- on the virtual X server --------------------------------------------------
shift
export WINEARCH=win64
export WINEDLLOVERRIDES="mscoree,mshtml=d"
export WINEDEBUG=-all
end_server() { wineserver -k >/dev/null 2>&1 || true; wineserver -w >/dev/null 2>&1 || true; }
trap end_server EXIT

# Wine's output goes to files: its server keeps inherited pipes open after
# the program has ended. Its windows are left unmanaged, as in the tests.
if ! wine wineboot --init >"$WORK/wineboot.log" 2>&1 ||
  ! wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /t REG_SZ /d N /f \
    >"$WORK/reg.log" 2>&1; then
  echo "bench-win32: could not set up the Wine prefix:" >&2
  cat "$WORK/wineboot.log" "$WORK/reg.log" >&2
  exit 1
fi
status=0
wine "$PWD/$BUILD/bench/capture_win32/velodial_capture_win32_bench.exe" "$@" \
  >"$WORK/bench.log" 2>"$WORK/wine-stderr.log" || status=$?
cat "$WORK/bench.log"
if [ $status -ne 0 ]; then
  echo "bench-win32: the benchmark failed (exit status $status); Wine's own messages:" >&2
  cat "$WORK/wine-stderr.log" >&2
fi
exit $status
