#!/usr/bin/env bash
# The Windows leg of the tests: cross-builds the Win32 backend and its tests
# with MinGW-w64, then runs them under Wine on a private virtual X server,
# in a fresh Wine prefix that is removed afterwards. Fails when a test fails.
#
#   scripts/test-win32.sh [gtest options]   build into build-win32 and run
#   BUILD_DIR=dir scripts/test-win32.sh
set -euo pipefail
cd "$(dirname "$0")/.."

build=${BUILD_DIR:-build-win32}
jobs=${JOBS:-$(nproc)}

if [ "${1:-}" != "--inside-x" ]; then
  configure=(-G Ninja -DVELODIAL_WERROR=ON -DVELODIAL_CORE_AND_PLATFORM_ONLY=ON -DVELODIAL_BENCH=OFF)
  # The toolchain can only be chosen when the build directory is new.
  [ -f "$build/CMakeCache.txt" ] || configure+=(-DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/mingw-w64.cmake")
  cmake -S . -B "$build" "${configure[@]}" >/dev/null
  cmake --build "$build" --target velodial_win32_tests -j "$jobs"

  work=$(mktemp -d)
  export WINEPREFIX="$work/prefix"
  cleanup() {
    # Ends this prefix's server and every Wine process under it, should the
    # run inside have stopped short of doing so; no other prefix is touched.
    if [ -d "$WINEPREFIX" ]; then wineserver -k >/dev/null 2>&1 || true; fi
    rm -rf "$work"
  }
  trap cleanup EXIT
  trap 'exit 130' INT TERM
  WORK="$work" BUILD="$build" scripts/with-x.sh -- bash "$0" --inside-x "$@"
  exit $?
fi

# --- on the virtual X server --------------------------------------------------
shift
export WINEARCH=win64
# No Mono or Gecko installer dialogs, no debug chatter: nothing may wait for
# an answer, and the test output stays readable.
export WINEDLLOVERRIDES="mscoree,mshtml=d"
export WINEDEBUG=-all
logs="$WORK"
exe="$PWD/$BUILD/tests/win32/velodial_win32_tests.exe"

end_server() { wineserver -k >/dev/null 2>&1 || true; wineserver -w >/dev/null 2>&1 || true; }
trap end_server EXIT

# Wine's output goes to files: its server keeps inherited pipes open after
# the program has ended, and a reader on a pipe would wait for it.
echo "creating a Wine prefix (about 10 s)..."
if ! wine wineboot --init >"$logs/wineboot.log" 2>&1; then
  echo "test-win32: could not create the Wine prefix:" >&2
  cat "$logs/wineboot.log" >&2
  exit 1
fi
# Wine's windows are left unmanaged: without a window manager, hiding or
# destroying a managed window waits two seconds for a manager that never
# answers, and with one, its focus rules refuse a test that activates its
# own windows. Wine then draws the frames and handles focus itself, as
# Windows does.
if ! wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /t REG_SZ /d N /f \
  >"$logs/reg.log" 2>&1; then
  echo "test-win32: could not set up the Wine prefix:" >&2
  cat "$logs/reg.log" >&2
  exit 1
fi

status=0
wine "$exe" --gtest_color=no "$@" >"$logs/tests.log" 2>"$logs/wine-stderr.log" || status=$?
cat "$logs/tests.log"
if [ $status -ne 0 ]; then
  echo "test-win32: the Windows tests failed (exit status $status); Wine's own messages:" >&2
  cat "$logs/wine-stderr.log" >&2
fi
exit $status
