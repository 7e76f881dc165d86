#!/usr/bin/env bash
# The main job: sets up, builds, and runs the bundled demo game with Velodial
# over it, in the bundled default configuration (config/). Closing the demo
# window ends Velodial. Without a display, the same runs on a virtual X server
# with a window manager and a compositor for a few seconds, and a picture of
# the screen is saved as demo-screenshot.png.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"

if [ "${1:-}" != "--inner" ]; then
  # Only what the demo runs: the tests take minutes to build and are not needed here.
  bash scripts/build.sh velodial velodial_demo velodial_grab
fi

velodial="$root/build/src/app/velodial"
demo="$root/build/tools/demo/velodial_demo"

# Without a sound device the mixer cannot open and Velodial would refuse to
# start; the demo then plays its grinding sound into SDL's silent output.
if [ -z "${SDL_AUDIODRIVER:-}" ] && [ ! -e /dev/snd ] && [ -z "${PULSE_SERVER:-}" ] &&
   [ ! -S "${XDG_RUNTIME_DIR:-/nonexistent}/pulse/native" ] &&
   [ ! -S "${XDG_RUNTIME_DIR:-/nonexistent}/pipewire-0" ]; then
  echo "No sound device found: the grinding sound goes to SDL's silent output."
  export SDL_AUDIODRIVER=dummy
fi

have_display() { [ -n "${DISPLAY:-}" ] && xdpyinfo >/dev/null 2>&1; }

if [ "${1:-}" != "--inner" ] && ! have_display; then
  echo "No display: running the demo on a virtual X server for a few seconds."
  exec "$root/scripts/with-x.sh" --wm --compositor --size 1280x800 -- bash "$root/scripts/demo.sh" --inner
fi

pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
}
trap cleanup EXIT

# Velodial first: it waits for the game window, as it does for the real game.
(cd "$root/config" && exec "$velodial") &
velodial_pid=$!
pids+=("$velodial_pid")
sleep 1
"$demo" --size 960x600 &
demo_pid=$!
pids+=("$demo_pid")

if [ "${1:-}" = "--inner" ]; then
  sleep 6
  "$root/build/tools/grab/velodial_grab" "$root/demo-screenshot.png" &&
    echo "Saved a picture of the screen: $root/demo-screenshot.png"
  kill "$demo_pid" 2>/dev/null || true
fi

wait "$demo_pid" 2>/dev/null || true
# The demo window is gone: Velodial notices on its next tick and ends.
status=0
wait "$velodial_pid" || status=$?
pids=()
exit "$status"
