"""How the desktop sees the program's window: its class and app id, which window is active and
on top, a window that covers it, and who owns the application's name on the session bus. Shared by
the engine tests of the test build and the tests of the installed package."""

import re
import subprocess
import time

from harness import run


def x_id(text):
    """An X window id as xdotool (decimal) or xprop (hexadecimal) writes it."""
    return int(text, 0)


def _property(display, prop, window=None):
    where = ["-root"] if window is None else ["-id", str(window)]
    return run("xprop", *where, prop, env=display.env(), check=False)


def window_class(display, window):
    """WM_CLASS of the window: (instance, class), or None."""
    found = re.search(r'WM_CLASS\(STRING\) = "([^"]*)", "([^"]*)"',
                      _property(display, "WM_CLASS", window))
    return found.groups() if found else None


def application_id(display, window):
    """The app id GTK gives a window of a registered application, or None."""
    found = re.search(r'_GTK_APPLICATION_ID\(UTF8_STRING\) = "([^"]*)"',
                      _property(display, "_GTK_APPLICATION_ID", window))
    return found.group(1) if found else None


def icon_sizes(display, window):
    """The sizes of the images in the window's _NET_WM_ICON, as (width, height) pairs."""
    text = _property(display, "_NET_WM_ICON", window)
    return [(int(w), int(h)) for w, h in re.findall(r"Icon \((\d+) x (\d+)\)", text)]


def active_window(display):
    """The window the window manager says is active, or None."""
    found = re.search(r"window id # (0x[0-9a-f]+)", _property(display, "_NET_ACTIVE_WINDOW"))
    return x_id(found.group(1)) if found else None


def stacking(display):
    """The managed windows from bottom to top."""
    text = _property(display, "_NET_CLIENT_LIST_STACKING")
    return [x_id(found) for found in re.findall(r"0x[0-9a-f]+", text.split("=", 1)[-1])]


def window_state(display, window):
    """ICCCM state of a window: "Normal", "Iconic" or None."""
    found = re.search(r"window state: (\w+)", _property(display, "WM_STATE", window))
    return found.group(1) if found else None


def in_front(display, window):
    """Whether `window` is the active window and the topmost managed one."""
    order = stacking(display)
    return active_window(display) == window and bool(order) and order[-1] == window


def bus_name_owner_pid(bus, name):
    """The process that owns `name` on the session bus, or None."""
    result = subprocess.run(
        ["gdbus", "call", "--session", "--dest", "org.freedesktop.DBus", "--object-path",
         "/org/freedesktop/DBus", "--method", "org.freedesktop.DBus.GetConnectionUnixProcessID",
         name], env=bus.env(), text=True, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
        timeout=30)
    found = re.search(r"\(uint32 (\d+),\)", result.stdout)
    return int(found.group(1)) if found else None


class CoveringWindow:
    """Another application's window over the whole screen, active once it is shown."""

    def __init__(self, display):
        self.display = display
        self.process = None
        self.id = None

    def __enter__(self):
        width, height = self.display.size.split("x")[:2]
        self.process = subprocess.Popen(
            ["xmessage", "-geometry", "%sx%s+0+0" % (width, height), "-title", "cover", "cover"],
            env=self.display.env(), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        deadline = time.monotonic() + 20
        while time.monotonic() < deadline:
            ids = self.display.xdotool("search", "--onlyvisible", "--name", "^cover$",
                                       check=False).split()
            if ids and active_window(self.display) == x_id(ids[0]):
                self.id = x_id(ids[0])
                return self
            time.sleep(0.1)
        self.__exit__()
        raise AssertionError("the covering window never became active")

    def __exit__(self, *exc):
        self.process.terminate()
        self.process.wait(10)
