#!/usr/bin/env bash
# What the self-calibration and a recording cost, on the demo's pictures:
# the calibration's time for a 20-s recording (200 pictures at 640 x 400),
# a recording's size per minute at 640 x 400 and 1280 x 800 (the real
# recorder, ten pictures a second), and the replay of each recording as a
# multiple of real time (velodial_check --replay). The frame cycle's cost
# while recording is in velodial_frame_bench (tick_recording_*).
#   scripts/bench-calibration.sh [BUILD_DIR]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
cmake --build "$build" -j 4 --target velodial_calibration_bench velodial_check >/dev/null
out=$(mktemp -d /tmp/velodial-bench-calibration-XXXXXX)
trap 'rm -rf "$out"' EXIT
"$build/bench/calibration/velodial_calibration_bench" "$out" | grep -E '^(calibration|recording) ' || true
check=$(realpath "$build/src/app/velodial_check")
for size in 640x400 1280x800; do
  summary=$(cd "$out/$size" && "$check" --replay recordings/session | tail -n 1)
  # "Replayed 150 pictures of … (14.9 s recorded) in 0.4 s: …"
  recorded=$(sed -n 's/.*(\([0-9.]*\) s recorded) in \([0-9.]*\) s:.*/\1/p' <<<"$summary")
  took=$(sed -n 's/.*(\([0-9.]*\) s recorded) in \([0-9.]*\) s:.*/\2/p' <<<"$summary")
  echo "replay at $size: $summary"
  awk -v r="$recorded" -v t="$took" -v s="$size" \
    'BEGIN { if (t > 0) printf "replay at %s: %.0f times real time\n", s, r / t }'
done
