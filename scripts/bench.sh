#!/usr/bin/env bash
# Builds and runs the benchmarks. Each compares the work with its floor in
# the same run and prints the ratio:
#   frames:  the per-tick work (normalize, cockpit-view test, read the
#            dashboard) against one memcpy of the capture, and the same work
#            with the telemetry on (OutGauge and JSON to listeners on
#            127.0.0.1) against off, each tick's allocations counted;
#   render:  one full repaint of the default skin into a 1280 x 800 window
#            against drawing the cockpit picture alone;
#   capture: capturing a 640 x 400 and a 1920 x 1200 window against the bare
#            shared-memory transfer (on a virtual X server of its own).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/build.sh
args=(--benchmark_repetitions=5 --benchmark_report_aggregates_only=true)
echo "== frames =="
build/bench/frames/velodial_frame_bench "${args[@]}"
echo "== render =="
QT_QPA_PLATFORM=offscreen build/bench/render/velodial_render_bench "${args[@]}"
if [ -x build/bench/capture/velodial_capture_bench ]; then
  echo "== capture =="
  scripts/with-x.sh -- build/bench/capture/velodial_capture_bench "${args[@]}"
fi
