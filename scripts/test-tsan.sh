#!/usr/bin/env bash
# Builds the controller and end-to-end suites under ThreadSanitizer and runs
# them. Qt's, SDL's and the X libraries' own threads are not instrumented;
# tests/tsan.supp silences what they report inside those libraries alone, so
# any report that reaches our code fails the run.
set -euo pipefail
cd "$(dirname "$0")/.."

dir=${1:-build-tsan}
jobs=$(nproc)
cmake -S . -B "$dir" -G Ninja -DVELODIAL_WERROR=ON -DVELODIAL_TSAN=ON -DVELODIAL_BENCH=OFF >/dev/null
cmake --build "$dir" -j "$jobs" --target velodial velodial_demo velodial_controller_tests \
  velodial_e2e_tests
export TSAN_OPTIONS="suppressions=$PWD/tests/tsan.supp halt_on_error=1 exitcode=66 second_deadlock_stack=1"
. scripts/lib/ctest-suite.sh
ctest_suite "$dir" --output-on-failure -R '^(controller|e2e_(waiting|overlay|shifting|hotkeys|ending|stopping|vanishing))$'
