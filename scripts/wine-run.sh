#!/usr/bin/env bash
# Runs a Windows program under Wine on the X server in DISPLAY, and exits
# with its status: the emulator of the cross-built tests and tools
# (cmake/mingw-w64.cmake), which ctest starts through scripts/with-x.sh.
#
#   scripts/wine-run.sh program.exe [args...]
#
# The program runs in the Wine prefix that WINEPREFIX names, made and set up
# first when it is not there yet (scripts/lib/wine.sh); with none named, in a
# fresh one of its own, removed afterwards. The display's scaling is
# LOG_PIXELS (96, 100 %, when unset). Every VELODIAL_E2E_* variable names a
# file or folder here; the program gets it as Wine names it (winepath -w).
# The program's output is printed once it has ended: Wine's server keeps
# inherited pipes open, so it goes to files first. The prefix's server ends
# with the run, and with it every Wine process of the prefix: the next run
# may be on another X server.
set -euo pipefail
[ $# -gt 0 ] || { echo "usage: $0 program.exe [args...]" >&2; exit 2; }
lib=$(dirname "$0")/lib
# shellcheck source=scripts/lib/wine.sh
. "$lib/wine.sh"
if [ -z "${WINEPREFIX:-}" ]; then
  # shellcheck source=scripts/lib/wine-prefix.sh
  . "$lib/wine-prefix.sh"
fi

logs=$(mktemp -d)
# shellcheck disable=SC2317  # run by the EXIT trap
cleanup() {
  wine_end_server
  rm -rf "$logs"
  if declare -F wine_prefix_cleanup >/dev/null; then wine_prefix_cleanup; fi
}
trap cleanup EXIT
trap 'exit 130' INT TERM

wine_prefix_init "$logs"
wine_set_scaling "${LOG_PIXELS:-96}" "$logs"

while IFS='=' read -r name _; do
  [[ $name == VELODIAL_E2E_* ]] || continue
  export "$name=$(winepath -w "${!name}")"
done < <(env)

status=0
wine "$@" >"$logs/out.log" 2>"$logs/wine-stderr.log" || status=$?
cat "$logs/out.log"
if [ $status -ne 0 ]; then
  echo "wine-run: $(basename "$1") failed (exit status $status); Wine's own messages:" >&2
  cat "$logs/wine-stderr.log" >&2
fi
exit $status
