#!/usr/bin/env bash
# Sets up and builds Velodial (release build with debug information) into build/.
#   scripts/build.sh [target...]   only these targets (default: everything)
set -euo pipefail
cd "$(dirname "$0")/.."
if [ $# -gt 0 ]; then bash scripts/setup.sh --demo; else bash scripts/setup.sh; fi
cmake -S . -B build -G Ninja >/dev/null
targets=()
for t in "$@"; do targets+=(--target "$t"); done
cmake --build build -j "$(nproc)" "${targets[@]}"
