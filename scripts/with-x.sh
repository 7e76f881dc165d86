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

# Waits on $DISPLAY until what $1 names is ready; fails with a reason on its
# last line after the start limit, or as soon as the process $2 has ended.
#   manager     a window mapped now is framed and shown by the window manager
#   compositor  a compositing manager owns the _NET_WM_CM_S<screen> selection
# Plain Xlib through python3's ctypes: no command-line tool maps a window and
# watches it, or names a selection's owner.
wait_until_ready() {
  "$python" - "$1" "$start_limit_s" "$2" <<'PYTHON'
import ctypes
import sys
import time

what, limit_s, pid = sys.argv[1], float(sys.argv[2]), sys.argv[3]
deadline = time.monotonic() + limit_s


def alive():
    # Ended but not yet reaped by the shell counts as ended.
    try:
        with open(f"/proc/{pid}/stat") as stat:
            return stat.read().rsplit(")", 1)[1].split()[0] not in ("Z", "X")
    except (OSError, IndexError):
        return False


def wait(ready, meanwhile):
    while not ready():
        if not alive():
            sys.exit("ended while starting")
        if time.monotonic() > deadline:
            sys.exit(f"did not come up within {limit_s:g} s")
        meanwhile()
        time.sleep(0.05)


class WindowAttributes(ctypes.Structure):  # Xlib's XWindowAttributes
    _fields_ = [
        ("x", ctypes.c_int), ("y", ctypes.c_int), ("width", ctypes.c_int),
        ("height", ctypes.c_int), ("border_width", ctypes.c_int), ("depth", ctypes.c_int),
        ("visual", ctypes.c_void_p), ("root", ctypes.c_ulong), ("class_", ctypes.c_int),
        ("bit_gravity", ctypes.c_int), ("win_gravity", ctypes.c_int),
        ("backing_store", ctypes.c_int), ("backing_planes", ctypes.c_ulong),
        ("backing_pixel", ctypes.c_ulong), ("save_under", ctypes.c_int),
        ("colormap", ctypes.c_ulong), ("map_installed", ctypes.c_int),
        ("map_state", ctypes.c_int), ("all_event_masks", ctypes.c_long),
        ("your_event_mask", ctypes.c_long), ("do_not_propagate_mask", ctypes.c_long),
        ("override_redirect", ctypes.c_int), ("screen", ctypes.c_void_p)]


IS_VIEWABLE = 2
XA_CARDINAL = 6
PROP_MODE_REPLACE = 0

x = ctypes.CDLL("libX11.so.6")
Display, XID, Int, UInt = ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_uint
for name, result, args in [
    ("XOpenDisplay", Display, [ctypes.c_char_p]),
    ("XCloseDisplay", Int, [Display]),
    ("XDefaultScreen", Int, [Display]),
    ("XRootWindow", XID, [Display, Int]),
    ("XInternAtom", XID, [Display, ctypes.c_char_p, Int]),
    ("XGetSelectionOwner", XID, [Display, XID]),
    ("XCreateSimpleWindow", XID,
     [Display, XID, Int, Int, UInt, UInt, UInt, ctypes.c_ulong, ctypes.c_ulong]),
    ("XStoreName", Int, [Display, XID, ctypes.c_char_p]),
    ("XMapWindow", Int, [Display, XID]),
    ("XDestroyWindow", Int, [Display, XID]),
    ("XChangeProperty", Int, [Display, XID, XID, XID, Int, Int, ctypes.c_void_p, Int]),
    ("XDeleteProperty", Int, [Display, XID, XID]),
    ("XQueryTree", Int, [Display, XID, ctypes.POINTER(XID), ctypes.POINTER(XID),
                         ctypes.POINTER(ctypes.c_void_p), ctypes.POINTER(UInt)]),
    ("XGetWindowAttributes", Int, [Display, XID, ctypes.POINTER(WindowAttributes)]),
    ("XFree", Int, [ctypes.c_void_p]),
    ("XSync", Int, [Display, Int]),
]:
    function = getattr(x, name)
    function.restype, function.argtypes = result, args

display = x.XOpenDisplay(None)
if not display:
    sys.exit("cannot be checked: the display does not open")
screen = x.XDefaultScreen(display)
root = x.XRootWindow(display, screen)

if what == "manager":
    # Announcing itself on the root window is among the first things openbox
    # does while starting; only a window it has framed and shown proves that
    # it manages windows.
    probe = x.XCreateSimpleWindow(display, root, 0, 0, 1, 1, 0, 0, 0)
    x.XStoreName(display, probe, b"with-x probe")
    x.XMapWindow(display, probe)
    x.XSync(display, False)

    def managed():
        parent, root_of = XID(), XID()
        children, count = ctypes.c_void_p(), UInt()
        if not x.XQueryTree(display, probe, ctypes.byref(root_of), ctypes.byref(parent),
                            ctypes.byref(children), ctypes.byref(count)):
            return False
        if children.value:
            x.XFree(children)
        attributes = WindowAttributes()
        return (parent.value != root and
                x.XGetWindowAttributes(display, probe, ctypes.byref(attributes)) != 0 and
                attributes.map_state == IS_VIEWABLE)

    # A map request that openbox reads while it starts can stay in its own
    # queue until some later event wakes it (for good, if none comes); a
    # property change on the root window is such an event, and harmless.
    wake = x.XInternAtom(display, b"_WITH_X_WAKE", False)
    zero = ctypes.c_long(0)

    def nudge():
        x.XChangeProperty(display, root, wake, XA_CARDINAL, 32, PROP_MODE_REPLACE,
                          ctypes.byref(zero), 1)
        x.XSync(display, False)

    wait(managed, nudge)
    x.XDestroyWindow(display, probe)
    x.XDeleteProperty(display, root, wake)
else:
    selection = x.XInternAtom(display, b"_NET_WM_CM_S%d" % screen, False)
    wait(lambda: x.XGetSelectionOwner(display, selection) != 0, lambda: None)
x.XSync(display, False)
x.XCloseDisplay(display)
PYTHON
}

tmpdir=$(mktemp -d)
# Xvfb picks a free display number itself and writes it to the pipe once it
# accepts connections. With -noreset it does not reset when its last client
# leaves, which would drop the connections that tests open in the meantime.
exec 3<> "$tmpdir/display"
Xvfb -displayfd 3 -noreset -screen 0 "${size}x24" -nolisten tcp +extension Composite \
  +extension XTEST +extension XInputExtension >"$tmpdir/xvfb.log" 2>&1 &
xvfb=$!
started+=($xvfb)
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
  started+=($!)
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
