#!/usr/bin/env bash
# Makes docs/calibration-found.png, the README's picture of what the
# calibration finds: one session of the demo drawn in another dashboard
# (tools/demo/layouts/huge_green.ini) at 640 x 400, calibrated with
# velodial_check --calibrate in fresh settings; the calibration-found.png it
# writes beside them, one cockpit picture of the session with everything it
# found marked, is the README's picture.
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
cp "$work/calibration-found.png" docs/calibration-found.png
echo "Wrote docs/calibration-found.png"
