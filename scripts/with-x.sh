#!/usr/bin/env bash
# Runs a command on a virtual X server of its own, optionally with a window
# manager (openbox) and a compositor (xcompmgr), and ends exactly the
# processes it started, by their process id, also on failure.
#
#   scripts/with-x.sh [--wm] [--compositor] [--size WxH] -- command [args...]
set -uo pipefail

wm=0
compositor=0
size=1920x1200
while [ $# -gt 0 ]; do
  case "$1" in
    --wm) wm=1 ;;
    --compositor) compositor=1 ;;
    --size) size="$2"; shift ;;
    --) shift; break ;;
    *) break ;;
  esac
  shift
done
[ $# -gt 0 ] || { echo "usage: $0 [--wm] [--compositor] [--size WxH] -- command" >&2; exit 2; }

started=()
cleanup() {
  local i
  for (( i=${#started[@]}-1; i>=0; i-- )); do
    kill "${started[$i]}" 2>/dev/null
  done
  for (( i=${#started[@]}-1; i>=0; i-- )); do
    wait "${started[$i]}" 2>/dev/null
  done
  [ -n "${tmpdir:-}" ] && rm -rf "$tmpdir"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

tmpdir=$(mktemp -d)
# Xvfb picks a free display number itself and writes it to the pipe. With
# -noreset it does not reset when its last client leaves, which would drop
# the connections that tests open in the meantime.
exec 3<> "$tmpdir/display"
Xvfb -displayfd 3 -noreset -screen 0 "${size}x24" -nolisten tcp +extension Composite \
  +extension XTEST +extension XInputExtension >"$tmpdir/xvfb.log" 2>&1 &
started+=($!)
# Benchmarks read the CPU time of the servers they run under.
export WITH_X_SERVER_PID=$!
display=""
for _ in $(seq 1 100); do
  display=$(head -n1 "$tmpdir/display" 2>/dev/null | tr -d '[:space:]')
  [ -n "$display" ] && break
  sleep 0.05
done
exec 3>&-
if [ -z "$display" ]; then
  echo "with-x: the virtual X server did not start:" >&2
  cat "$tmpdir/xvfb.log" >&2
  exit 1
fi
export DISPLAY=":$display"

if [ $wm -eq 1 ]; then
  openbox --sm-disable >"$tmpdir/openbox.log" 2>&1 &
  started+=($!)
  export WITH_X_WM_PID=$!
  # Wait until the manager has announced itself on the root window.
  for _ in $(seq 1 100); do
    xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && break
    sleep 0.05
  done
fi
if [ $compositor -eq 1 ]; then
  xcompmgr >"$tmpdir/xcompmgr.log" 2>&1 &
  started+=($!)
  export WITH_X_COMPOSITOR_PID=$!
  # The compositor owns a selection rather than a property; give it a moment
  # to redirect the existing windows.
  sleep 0.3
fi

"$@"
status=$?
exit $status
