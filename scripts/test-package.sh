#!/usr/bin/env bash
# The Debian package as a driver gets it: built by scripts/deb-package.sh,
# checked by lintian (no errors allowed), unpacked into an empty root; the
# velodial from there makes a configuration folder with --init in an empty
# folder, and runs in that folder over the demo game on a virtual X server
# until the game closes. Fails when any step does.
#
#   scripts/test-package.sh
#   scripts/test-package.sh --installed   installs the package with apt-get
#       instead (as root, on a machine of its own) and makes ~/cockpit
#   BUILD_DIR=dir scripts/test-package.sh   the package's build directory
set -euo pipefail
cd "$(dirname "$0")/.."

build=${BUILD_DIR:-build-release}

installed=0
if [ "${1:-}" = "--installed" ]; then
  installed=1
  shift
fi

if [ "${1:-}" != "--inside-x" ]; then
  BUILD_DIR="$build" bash scripts/deb-package.sh
  package=$(ls "$build"/velodial_*.deb)
  # The stand-in for the game; it is no part of the package.
  cmake --build "$build" --target velodial_demo

  work=$(mktemp -d)
  trap 'rm -rf "$work"' EXIT

  echo "== lintian $package =="
  status=0
  lintian --fail-on error --tag-display-limit 0 "$package" >"$work/lintian.log" 2>&1 || status=$?
  # Root is how CI runs; lintian's warning about it says nothing of the package.
  grep -v '^running with root privileges is not recommended!$' "$work/lintian.log" || true
  if [ $status -ne 0 ]; then
    echo "test-package: lintian reports errors in $package (status $status)" >&2
    exit 1
  fi
  echo "lintian: no errors"
  if [ $installed = 1 ]; then
    echo "== apt-get install ./$package =="
    apt-get install -y "./$package"
    root=""
    cockpit="$HOME/cockpit"
    # --init must find a folder that is not there yet, or an empty one.
    if [ -e "$cockpit" ] && [ -n "$(ls -A "$cockpit")" ]; then
      echo "test-package: $cockpit exists and is not empty" >&2
      exit 1
    fi
  else
    dpkg-deb -x "$package" "$work/root"
    root="$work/root"
    cockpit="$work/cockpit"
    mkdir "$cockpit"
  fi
  ROOT="$root" COCKPIT="$cockpit" WORK="$work" DEMO="$PWD/$build/tools/demo/velodial_demo" \
    scripts/with-x.sh --wm -- bash "$0" --inside-x
  echo "test-package: passed"
  exit 0
fi

# --- on the virtual X server --------------------------------------------------
# What the outer half above hands over.
: "${ROOT:?}" "${COCKPIT:?}" "${WORK:?}" "${DEMO:?}"
velodial="$ROOT/usr/bin/velodial"
cockpit="$COCKPIT"
timeout_s=60  # generous: the machine's cores are shared

pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
}
trap cleanup EXIT

fail() {
  echo "test-package: $1" >&2
  for log in "$WORK"/*.log; do
    [ -f "$log" ] || continue
    echo "--- $(basename "$log"):" >&2
    cat "$log" >&2
  done
  exit 1
}

# Waits until the file $1 holds the line $2, while the process $3 runs.
wait_for_line() {
  local start=$SECONDS
  until grep -qxF -- "$2" "$1" 2>/dev/null; do
    kill -0 "$3" 2>/dev/null || grep -qxF -- "$2" "$1" || fail "\"$2\" never came: the program ended"
    [ $((SECONDS - start)) -lt $timeout_s ] || fail "\"$2\" did not come within ${timeout_s} s"
    sleep 0.1
  done
}

echo "== velodial --init $cockpit, from the package in ${ROOT:-/} =="
(cd "$WORK" && "$velodial" --init "$cockpit") >"$WORK/init.log" 2>&1 || fail "velodial --init failed"
cat "$WORK/init.log"
grep -qxF "Copying the default configuration from $ROOT/usr/share/velodial/config into $cockpit" \
  "$WORK/init.log" || fail "--init did not copy from the package's configuration"
grep -qxF "  cd $cockpit" "$WORK/init.log" || fail "--init did not say where to go next"
for file in velodial.ini dash_reader.ini overlay.ini assets/sounds/shfterr.wav assets/cockpit.png; do
  cmp -s "$ROOT/usr/share/velodial/config/$file" "$cockpit/$file" || fail "$file was not copied"
done

echo "== velodial in $cockpit over the demo game =="
# No sound device here: SDL's dummy driver plays into nothing.
(cd "$cockpit" && exec env SDL_AUDIODRIVER=dummy "$velodial") >"$WORK/velodial.log" 2>&1 &
velodial_pid=$!
pids+=("$velodial_pid")
wait_for_line "$WORK/velodial.log" "Velodial has finished loading, now waiting for ICR2 to start" "$velodial_pid"
"$DEMO" >"$WORK/demo.log" 2>&1 &
demo_pid=$!
pids+=("$demo_pid")
wait_for_line "$WORK/velodial.log" "ICR2 DOSBox window detected" "$velodial_pid"
echo "ICR2 DOSBox window detected"

# The game closes: Velodial ends by itself, with status 0.
kill "$demo_pid"
wait "$demo_pid" 2>/dev/null || true
pids=("$velodial_pid")
wait_for_line "$WORK/velodial.log" "Script ending" "$velodial_pid"
status=0
wait "$velodial_pid" || status=$?
pids=()
[ $status -eq 0 ] || fail "velodial ended with status $status after the game closed"
echo "Script ending; velodial ended with status 0"
