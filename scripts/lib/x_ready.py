"""Whether a window manager or a compositor on an X display is ready.

One check for every place that waits for them: scripts/with-x.sh before it
starts its command, and the tests' desktop (tests/support/x_desktop.cpp),
which runs this with the same interpreter.

    x_ready.py manager|compositor [--within S] [--while-alive PID] [--display D]

  manager     a window mapped now is framed and shown by the window manager,
              and listed among its clients (_NET_CLIENT_LIST)
  compositor  a compositing manager owns the _NET_WM_CM_S<screen> selection

Exits 0 once it holds; otherwise 1 after --within seconds (0: looked at
once), or as soon as the process --while-alive has ended, with the reason on
the last line of stderr. Plain Xlib through ctypes: no command-line tool maps
a window and watches it, or names a selection's owner.
"""

import argparse
import ctypes
import sys
import time

POLL_S = 0.02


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
XA_WINDOW = 33
PROP_MODE_REPLACE = 0
SUCCESS = 0

Display, XID, Int, UInt = ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_uint
ULong, Bytes = ctypes.c_ulong, ctypes.POINTER(ctypes.c_ubyte)


def xlib():
    x = ctypes.CDLL("libX11.so.6")
    for name, result, args in [
        ("XOpenDisplay", Display, [ctypes.c_char_p]),
        ("XCloseDisplay", Int, [Display]),
        ("XDefaultScreen", Int, [Display]),
        ("XRootWindow", XID, [Display, Int]),
        ("XInternAtom", XID, [Display, ctypes.c_char_p, Int]),
        ("XGetSelectionOwner", XID, [Display, XID]),
        ("XCreateSimpleWindow", XID,
         [Display, XID, Int, Int, UInt, UInt, UInt, ULong, ULong]),
        ("XStoreName", Int, [Display, XID, ctypes.c_char_p]),
        ("XMapWindow", Int, [Display, XID]),
        ("XDestroyWindow", Int, [Display, XID]),
        ("XChangeProperty", Int, [Display, XID, XID, XID, Int, Int, ctypes.c_void_p, Int]),
        ("XDeleteProperty", Int, [Display, XID, XID]),
        ("XGetWindowProperty", Int,
         [Display, XID, XID, ctypes.c_long, ctypes.c_long, Int, XID, ctypes.POINTER(XID),
          ctypes.POINTER(Int), ctypes.POINTER(ULong), ctypes.POINTER(ULong),
          ctypes.POINTER(Bytes)]),
        ("XQueryTree", Int, [Display, XID, ctypes.POINTER(XID), ctypes.POINTER(XID),
                             ctypes.POINTER(ctypes.c_void_p), ctypes.POINTER(UInt)]),
        ("XGetWindowAttributes", Int, [Display, XID, ctypes.POINTER(WindowAttributes)]),
        ("XFree", Int, [ctypes.c_void_p]),
        ("XSync", Int, [Display, Int]),
    ]:
        function = getattr(x, name)
        function.restype, function.argtypes = result, args
    return x


def alive(pid):
    # Ended but not yet reaped by its parent counts as ended.
    try:
        with open(f"/proc/{pid}/stat") as stat:
            return stat.read().rsplit(")", 1)[1].split()[0] not in ("Z", "X")
    except (OSError, IndexError):
        return False


def wait(ready, meanwhile, within_s, pid):
    deadline = time.monotonic() + within_s
    while not ready():
        if pid is not None and not alive(pid):
            sys.exit("ended while starting")
        if time.monotonic() >= deadline:
            sys.exit(f"did not come up within {within_s:g} s")
        meanwhile()
        time.sleep(POLL_S)


def clients(x, display, root):
    """The window manager's client list, _NET_CLIENT_LIST on the root."""
    name = x.XInternAtom(display, b"_NET_CLIENT_LIST", False)
    actual_type, actual_format = XID(), Int()
    count, after, data = ULong(), ULong(), Bytes()
    if x.XGetWindowProperty(display, root, name, 0, 4096, False, XA_WINDOW,
                            ctypes.byref(actual_type), ctypes.byref(actual_format),
                            ctypes.byref(count), ctypes.byref(after),
                            ctypes.byref(data)) != SUCCESS:
        return []
    listed = []
    if data:
        if actual_format.value == 32:
            items = ctypes.cast(data, ctypes.POINTER(ULong))
            listed = [items[i] for i in range(count.value)]
        x.XFree(data)
    return listed


def wait_for_manager(x, display, root, within_s, pid):
    # Announcing itself on the root window is among the first things openbox
    # does while starting; only a window it has framed, shown and listed
    # proves that it manages windows.
    probe = x.XCreateSimpleWindow(display, root, 0, 0, 1, 1, 0, 0, 0)
    x.XStoreName(display, probe, b"x_ready probe")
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
                attributes.map_state == IS_VIEWABLE and
                probe in clients(x, display, root))

    # A map request that openbox reads while it starts can stay in its own
    # queue until some later event wakes it (for good, if none comes); a
    # property change on the root window is such an event, and harmless.
    wake = x.XInternAtom(display, b"_X_READY_WAKE", False)
    zero = ctypes.c_long(0)

    def nudge():
        x.XChangeProperty(display, root, wake, XA_CARDINAL, 32, PROP_MODE_REPLACE,
                          ctypes.byref(zero), 1)
        x.XSync(display, False)

    try:
        wait(managed, nudge, within_s, pid)
    finally:
        x.XDestroyWindow(display, probe)
        x.XDeleteProperty(display, root, wake)
        x.XSync(display, False)


def wait_for_compositor(x, display, screen, within_s, pid):
    selection = x.XInternAtom(display, b"_NET_WM_CM_S%d" % screen, False)
    wait(lambda: x.XGetSelectionOwner(display, selection) != 0, lambda: None, within_s, pid)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("what", choices=["manager", "compositor"])
    parser.add_argument("--within", type=float, default=0, metavar="S")
    parser.add_argument("--while-alive", type=int, metavar="PID")
    parser.add_argument("--display", help="the display to look at (default $DISPLAY)")
    arguments = parser.parse_args()

    x = xlib()
    display = x.XOpenDisplay(arguments.display.encode() if arguments.display else None)
    if not display:
        sys.exit("cannot be checked: the display does not open")
    try:
        screen = x.XDefaultScreen(display)
        root = x.XRootWindow(display, screen)
        if arguments.what == "manager":
            wait_for_manager(x, display, root, arguments.within, arguments.while_alive)
        else:
            wait_for_compositor(x, display, screen, arguments.within, arguments.while_alive)
    finally:
        x.XCloseDisplay(display)


if __name__ == "__main__":
    main()
