# shellcheck shell=bash
# Sourced by the test command's scripts: ctest over a build, failing when a
# test skipped that the test command had set everything up for.
#
#   ctest_suite <build-dir> [ctest options...]
#
# A skipped test passes only when it is one the test command knows it cannot
# set up on this machine (allowed_skips below); ctest itself reports every
# skipped test as passed.

# The GoogleTest cases (patterns) that cannot run here, whatever the test
# command does.
allowed_skips() {
  # The small-disk cases mount a tmpfs of their own: root, or CAP_SYS_ADMIN.
  local disk
  disk=$(mktemp -d)
  if mount -t tmpfs -o size=1m tmpfs "$disk" 2>/dev/null; then
    umount "$disk"
  else
    echo 'SmallDisk.*'
  fi
  rmdir "$disk"
}

ctest_suite() {
  local dir=$1 report allowed=()
  shift
  report=$(cd "$dir" && pwd)/ctest-junit.xml
  rm -f "$report"
  ctest --test-dir "$dir" --output-junit "$report" "$@" || return
  mapfile -t allowed < <(allowed_skips)
  if ! python3 "$(dirname "${BASH_SOURCE[0]}")/ctest_skips.py" "$report" "${allowed[@]}"; then
    echo "ctest_suite: a test in $dir skipped though everything it needs was set up" >&2
    return 1
  fi
}
