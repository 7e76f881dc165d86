#!/usr/bin/env bash
# Sets up, checks the scripts and the C++ sources (shellcheck, clang-format),
# then builds and runs every test: the normal build, the same suite under
# AddressSanitizer + UndefinedBehaviorSanitizer, the controller and the
# end-to-end groups under ThreadSanitizer, the fuzz targets for a short
# while each, and the Windows backend cross-built with MinGW-w64 and run under
# Wine. Our own builds treat warnings as errors; a user's plain Release build
# is built too, as a user would, and packed and checked as a Debian package.
# A test that skips fails its suite, unless it is one this machine cannot
# set up (scripts/lib/ctest-suite.sh).
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh

echo "== the sources: shellcheck over the scripts, clang-format over the C++ =="
bash scripts/check-sources.sh

. scripts/lib/ctest-suite.sh
jobs=$(nproc)
run_suite() {
  local dir=$1; shift
  cmake -S . -B "$dir" -G Ninja -DVELODIAL_WERROR=ON "$@" >/dev/null
  cmake --build "$dir" -j "$jobs"
  ctest_suite "$dir" --output-on-failure -j "$jobs"
}

echo "== build and test =="
run_suite build
echo "== build and test under AddressSanitizer + UndefinedBehaviorSanitizer =="
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 \
LSAN_OPTIONS=suppressions=$PWD/tests/lsan.supp:print_suppressions=0 \
UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  run_suite build-asan -DVELODIAL_SANITIZE=ON -DVELODIAL_BENCH=OFF
echo "== the controller and the end-to-end groups under ThreadSanitizer =="
bash scripts/test-tsan.sh
echo "== fuzzing: each target for a bounded time under ASan + UBSan (clang, libFuzzer) =="
CXX=clang++ run_suite build-fuzz -DVELODIAL_FUZZ=ON
echo "== a user's Release build =="
cmake -S . -B build-release -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build-release -j "$jobs"
echo "== the Debian package of that build: lintian, then run from an unpacked root over the demo =="
bash scripts/test-package.sh
if [ -f scripts/test-win32.sh ]; then
  echo "== Windows backend: cross-built, run under Wine =="
  bash scripts/test-win32.sh
fi
echo "all suites: passed"
