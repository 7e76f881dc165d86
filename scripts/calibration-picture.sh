#!/usr/bin/env bash
# Makes docs/calibration-found.png, the README's picture of what the
# calibration finds: one session of the demo drawn in another dashboard
# (tools/demo/layouts/huge_green.ini) at 640 x 400, calibrated with
# velodial_check --calibrate in fresh settings, then one cockpit picture of
# the session checked with the found settings: check.png, a red dot on every
# digit sample point it found.
#   scripts/calibration-picture.sh [BUILD_DIR]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
cmake --build "$build" -j 4 --target velodial_demo velodial_check >/dev/null
work=$(mktemp -d /tmp/velodial-calibration-picture-XXXXXX)
trap 'rm -rf "$work"' EXIT
export QT_QPA_PLATFORM=offscreen
"$build/tools/demo/velodial_demo" --layout tools/demo/layouts/huge_green.ini \
  --session-pictures "$work/session" --seed 3 --size 640x400 >/dev/null
cp config/velodial.ini config/dash_reader.ini "$work/"
check=$(realpath "$build/src/app/velodial_check")
(cd "$work" && "$check" --calibrate session)
# A cockpit picture in the middle of the session: the knob being turned.
picture=$(grep -m 1 ' boost knob: ' "$work/session/session.txt" | cut -d ' ' -f 1)
(cd "$work" && "$check" "session/$picture" >/dev/null)
cp "$work/check.png" docs/calibration-found.png
echo "Wrote docs/calibration-found.png from session/$picture"
