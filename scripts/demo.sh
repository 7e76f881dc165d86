#!/usr/bin/env bash
# The main job: sets up, builds, and runs Velodial in the bundled default
# configuration (config/).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/build.sh
cd config
exec ../build/src/app/velodial "$@"
