#!/usr/bin/env bash
# Runs a command on a virtual X server of its own, optionally with a window
# manager (openbox) and a compositor (xcompmgr), and ends exactly the
# processes it started, by their process id, also on failure. The command
# starts only once each of them really works; one that does not come up ends
# the run with a message and status 1.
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

# Debian's own interpreter (scripts/setup.sh installs it) before whatever
# python3 comes first in PATH: a version manager's shim there can take seconds
# to start on a busy machine.
python=/usr/bin/python3
[ -x "$python" ] || python=$(command -v python3)
if { [ $wm -eq 1 ] || [ $compositor -eq 1 ]; } && [ -z "$python" ]; then
  echo "with-x: python3 is needed to wait for the window manager and the compositor" >&2
  exit 1
fi

# How long the server, the window manager and the compositor may take to come
# up: generous, since other builds and tests may keep every core busy.
start_limit_s=60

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

# Waits on $DISPLAY until what $1 names is ready (scripts/lib/x_ready.py
# says what each means); fails with a reason on its last line after the start
# limit, or as soon as the process $2 has ended.
wait_until_ready() {
  "$python" "$(dirname "$0")/lib/x_ready.py" "$1" --within "$start_limit_s" --while-alive "$2"
}

tmpdir=$(mktemp -d)
# Xvfb picks a free display number itself and writes it to the pipe once it
# accepts connections. With -noreset it does not reset when its last client
# leaves, which would drop the connections that tests open in the meantime.
exec 3<> "$tmpdir/display"
Xvfb -displayfd 3 -noreset -screen 0 "${size}x24" -nolisten tcp +extension Composite \
  +extension XTEST +extension XInputExtension >"$tmpdir/xvfb.log" 2>&1 &
xvfb=$!
started+=("$xvfb")
# Benchmarks read the CPU time of the servers they run under.
export WITH_X_SERVER_PID=$xvfb
display=""
deadline=$((SECONDS + start_limit_s))
while [ -z "$display" ] && kill -0 "$xvfb" 2>/dev/null && [ $SECONDS -lt $deadline ]; do
  sleep 0.05
  display=$(head -n1 "$tmpdir/display" 2>/dev/null | tr -d '[:space:]')
done
exec 3>&-
if [ -z "$display" ]; then
  problem="did not come up within ${start_limit_s} s"
  kill -0 "$xvfb" 2>/dev/null || problem="ended while starting"
  echo "with-x: the virtual X server (Xvfb) $problem; its output:" >&2
  cat "$tmpdir/xvfb.log" >&2
  exit 1
fi
export DISPLAY=":$display"

# Starts a helper and waits until it is ready; ends the run if it is not.
start_helper() {
  local what=$1 label=$2 log=$3 problem
  shift 3
  "$@" >"$log" 2>&1 &
  started+=("$!")
  if ! problem=$(wait_until_ready "$what" $! 2>&1); then
    echo "with-x: the $label ${problem##*$'\n'}; its output:" >&2
    cat "$log" >&2
    exit 1
  fi
}
if [ $wm -eq 1 ]; then
  start_helper manager "window manager (openbox)" "$tmpdir/openbox.log" openbox --sm-disable
  export WITH_X_WM_PID=${started[-1]}
fi
if [ $compositor -eq 1 ]; then
  start_helper compositor "compositor (xcompmgr)" "$tmpdir/xcompmgr.log" xcompmgr
  export WITH_X_COMPOSITOR_PID=${started[-1]}
fi

"$@"
status=$?
exit $status
