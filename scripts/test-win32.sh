#!/usr/bin/env bash
# shellcheck disable=SC2153 # the capitals are what the outer half hands its inner half, beside its own lower-case names
# The Windows leg of the tests, under Wine on private virtual X servers, in a
# fresh Wine prefix that is removed afterwards. Fails when a test fails.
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
#   scripts/test-win32.sh [gtest options]   all three; the options go to the backend tests
#   BUILD_DIR=dir scripts/test-win32.sh     the backend's build directory
#   VELODIAL_WINDOWS_E2E=0 scripts/test-win32.sh   the backend only
#   VELODIAL_WINDOWS_DOSBOX=0 scripts/test-win32.sh   all but the real DOSBox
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

  . scripts/lib/wine-prefix.sh
  WORK="$work" BUILD="$build" scripts/with-x.sh -- bash "$0" --inside-x backend "$@"
  [ "${VELODIAL_WINDOWS_E2E:-1}" = 0 ] && exit 0

  echo "== the complete Windows program: build, release zip, end to end under Wine =="
  start=$SECONDS
  release_build=${WINDOWS_BUILD_DIR:-build-windows}
  BUILD_DIR="$release_build" bash scripts/windows-release.sh
  echo "(built in $((SECONDS - start)) s)"
  # The release as a driver gets it: unpacked into an empty folder.
  mkdir "$work/unpacked"
  (cd "$work/unpacked" && cmake -E tar xf "$OLDPWD/$release_build/velodial-windows-x64.zip")
  status=0
  WORK="$work" RELEASE_DIR="$work/unpacked/velodial-windows-x64" \
    DEMO_EXE="$PWD/$release_build/tools/demo/velodial_demo.exe" \
    E2E_EXE="$PWD/$release_build/tests/win32/program/velodial_windows_e2e.exe" \
    scripts/with-x.sh --compositor -- bash "$0" --inside-x program || status=$?

  # Asked for only, while velodial.exe now and then crashes in Qt's watcher
  # of threads it adopted (qt_adopted_thread_watcher_function) during a run
  # over DOSBox.
  [ "${VELODIAL_WINDOWS_DOSBOX:-1}" = 1 ] || exit $status
  echo "== the complete Windows program over the real DOSBox for Windows, under Wine =="
  start=$SECONDS
  dosbox_exe=$(bash scripts/windows-dosbox.sh | tail -1)
  echo "(DOSBox ready in $((SECONDS - start)) s)"
  WORK="$work" RELEASE_DIR="$work/unpacked/velodial-windows-x64" DOSBOX_EXE="$dosbox_exe" \
    INDYCAR_COM="$PWD/$release_build/tools/dosgame/INDYCAR.COM" \
    E2E_EXE="$PWD/$release_build/tests/win32/program/velodial_windows_dosbox_e2e.exe" \
    scripts/with-x.sh --compositor -- bash "$0" --inside-x dosbox || status=$?

  # A display at 150 %: Wine scales the frames, title bars and the
  # coordinates of programs that do not follow the scaling, though it
  # stretches no window.
  echo "== the same at 150 % display scaling (144 DPI), over the demo and over DOSBox =="
  WORK="$work" RELEASE_DIR="$work/unpacked/velodial-windows-x64" LOG_PIXELS=144 \
    DEMO_EXE="$PWD/$release_build/tools/demo/velodial_demo.exe" \
    E2E_EXE="$PWD/$release_build/tests/win32/program/velodial_windows_e2e.exe" \
    scripts/with-x.sh --compositor -- bash "$0" --inside-x program \
    --gtest_filter='WindowsProgram.FollowsTheGame*' || status=$?
  WORK="$work" RELEASE_DIR="$work/unpacked/velodial-windows-x64" DOSBOX_EXE="$dosbox_exe" \
    LOG_PIXELS=144 INDYCAR_COM="$PWD/$release_build/tools/dosgame/INDYCAR.COM" \
    E2E_EXE="$PWD/$release_build/tests/win32/program/velodial_windows_dosbox_e2e.exe" \
    scripts/with-x.sh --compositor -- bash "$0" --inside-x dosbox \
    --gtest_filter='Dosbox/RealDosbox.*/surface' || status=$?
  exit $status
fi

# --- on the virtual X server --------------------------------------------------
shift
what=$1
shift
export WINEARCH=win64
# No Mono or Gecko installer dialogs, no debug chatter: nothing may wait for
# an answer, and the test output stays readable.
export WINEDLLOVERRIDES="mscoree,mshtml=d"
export WINEDEBUG=-all
logs="$WORK"

end_server() { wineserver -k >/dev/null 2>&1 || true; wineserver -w >/dev/null 2>&1 || true; }
trap end_server EXIT

# Wine's output goes to files: its server keeps inherited pipes open after
# the program has ended, and a reader on a pipe would wait for it.
# One prefix serves both parts of the run.
if [ ! -d "$WINEPREFIX" ]; then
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
  # Sizable windows get the side frames of Windows 10 and 11 at 100 %: 8
  # pixels, Wine's 4 plus a padded border of 4 (in twips, -15 per pixel).
  # The release's default x_adjustment is made for them.
  if ! wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /t REG_SZ /d N /f \
    >"$logs/reg.log" 2>&1 ||
    ! wine reg add 'HKCU\Control Panel\Desktop\WindowMetrics' /v PaddedBorderWidth /t REG_SZ \
      /d -60 /f >>"$logs/reg.log" 2>&1; then
    echo "test-win32: could not set up the Wine prefix:" >&2
    cat "$logs/reg.log" >&2
    exit 1
  fi
fi

# The display's scaling, as Windows keeps it: the system's DPI, 96 at 100 %.
# Read when the Wine server starts, so it is set before anything else runs.
if ! wine reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d "${LOG_PIXELS:-96}" \
  /f >"$logs/reg-dpi.log" 2>&1; then
  echo "test-win32: could not set the display's scaling:" >&2
  cat "$logs/reg-dpi.log" >&2
  exit 1
fi
wineserver -w

status=0
if [ "$what" = backend ]; then
  wine "$PWD/$BUILD/tests/win32/velodial_win32_tests.exe" --gtest_color=no "$@" >"$logs/tests.log" 2>"$logs/wine-stderr.log" || status=$?
elif [ "$what" = program ]; then
  # No sound device here: SDL's dummy driver plays into nothing.
  SDL_AUDIODRIVER=dummy VELODIAL_E2E_DIR="$(winepath -w "$RELEASE_DIR")" \
    VELODIAL_E2E_DEMO="$(winepath -w "$DEMO_EXE")" \
    wine "$E2E_EXE" --gtest_color=no "$@" >"$logs/tests.log" 2>"$logs/wine-stderr.log" || status=$?
else
  SDL_AUDIODRIVER=dummy VELODIAL_E2E_DIR="$(winepath -w "$RELEASE_DIR")" \
    VELODIAL_E2E_DOSBOX="$(winepath -w "$DOSBOX_EXE")" \
    VELODIAL_E2E_INDYCAR="$(winepath -w "$INDYCAR_COM")" \
    wine "$E2E_EXE" --gtest_color=no "$@" >"$logs/tests.log" 2>"$logs/wine-stderr.log" || status=$?
fi
cat "$logs/tests.log"
if [ $status -ne 0 ]; then
  echo "test-win32: the Windows tests failed (exit status $status); Wine's own messages:" >&2
  cat "$logs/wine-stderr.log" >&2
fi
exit $status
