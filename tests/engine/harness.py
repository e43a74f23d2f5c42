"""Runs the real program in a real window under Xvfb against the loopback fixture."""

import json
import os
import select
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, os.path.join(SOURCE, "tools", "fixture"))

import server as fixture_server  # noqa: E402

PROGRAM = os.environ.get("CORVEL_PROGRAM", os.path.join(SOURCE, "build", "test", "src", "corvel"))
CERTIFICATE = os.environ.get("CORVEL_TEST_CERTIFICATE",
                             os.path.join(SOURCE, "build", "test", "fixture", "cert.pem"))
KEY = os.path.join(os.path.dirname(CERTIFICATE), "key.pem")
# The addresses compiled into the test build (its web application URL and public site URL).
APP = os.environ.get("CORVEL_TEST_APP_URL", "https://127.0.0.1:47443/").rstrip("/")
SITE = os.environ.get("CORVEL_TEST_SITE_URL", "https://localhost:47444")
APP_PORT = int(APP.rsplit(":", 1)[1])
SITE_PORT = int(SITE.rsplit(":", 1)[1])
IDENTIFIER = "com.corvelhq.corvel"


def run(*args, check=True, env=None, timeout=30):
    return subprocess.run(args, check=check, env=env, timeout=timeout, text=True,
                          stdout=subprocess.PIPE, stderr=subprocess.PIPE).stdout


def written(stream):
    """All a child has written so far to `stream`, a file it shares with us.

    Reads at explicit offsets: the child writes at the file position it shares with `stream`, so
    moving that position back to read would make its next lines overwrite the first ones.
    """
    chunks, offset = [], 0
    while True:
        chunk = os.pread(stream.fileno(), 1 << 16, offset)
        if not chunk:
            return b"".join(chunks).decode("utf-8", "replace")
        chunks.append(chunk)
        offset += len(chunk)


class Display:
    """An Xvfb server of its own (never a fixed display number), optionally with openbox."""

    def __init__(self, window_manager=False, size="1920x1080x24"):
        self.window_manager = window_manager
        self.size = size
        self.processes = []
        self.name = None

    def __enter__(self):
        return self.start()

    def __exit__(self, *exc):
        self.stop()

    def start(self):
        read_fd, write_fd = os.pipe()
        xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write_fd), "-screen", "0", self.size,
                                 "-nolisten", "tcp", "-noreset"],
                                pass_fds=(write_fd,), stdout=subprocess.DEVNULL,
                                stderr=subprocess.DEVNULL)
        os.close(write_fd)
        number = b""
        with os.fdopen(read_fd, "rb") as pipe:
            while not number.endswith(b"\n"):
                chunk = pipe.read(1)
                if not chunk:
                    break
                number += chunk
        self.processes.append(xvfb)
        self.name = ":" + number.decode().strip()
        if self.window_manager:
            wm = subprocess.Popen(["openbox", "--sm-disable"], env=self.env(),
                                  stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            self.processes.append(wm)
            self.wait_for_window_manager(wm)
        return self

    def wait_for_window_manager(self, wm, timeout=20):
        """Until the window manager has taken the screen: it then names its check window on the
        root window (_NET_SUPPORTING_WM_CHECK), after it has selected the events it manages."""
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            if wm.poll() is not None:
                raise RuntimeError("the window manager ended with %d" % wm.returncode)
            check = subprocess.run(["xprop", "-root", "_NET_SUPPORTING_WM_CHECK"], env=self.env(),
                                   text=True, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
            if "window id #" in check.stdout:
                return
            time.sleep(0.05)
        raise RuntimeError("the window manager did not take the screen")

    def env(self):
        env = dict(os.environ)
        env["DISPLAY"] = self.name
        return env

    def xdotool(self, *args, check=True):
        return run("xdotool", *args, env=self.env(), check=check)

    def stop(self):
        for process in reversed(self.processes):
            process.terminate()
            try:
                process.wait(5)
            except subprocess.TimeoutExpired:
                process.kill()


class Program:
    """One run of the test build of the program (or of another build given as `program`)."""

    def __init__(self, display, home, args=(), extra_env=None, program=None):
        env = display.env()
        env.update({
            "HOME": home,
            "XDG_DATA_HOME": os.path.join(home, "data"),
            "XDG_CACHE_HOME": os.path.join(home, "cache"),
            "XDG_CONFIG_HOME": os.path.join(home, "config"),
            "WEBKIT_DISABLE_COMPOSITING_MODE": "1",
            "GDK_BACKEND": "x11",
            "NO_AT_BRIDGE": "1",
            "LANG": "C.UTF-8",
        })
        env.update(extra_env or {})
        # The test build hands its bridge key to this pipe, and to nothing else.
        key_read, key_write = os.pipe()
        env["CORVEL_TEST_KEY_FD"] = str(key_write)
        self.display = display
        self.home = home
        self.out = tempfile.TemporaryFile(mode="w+")
        self.err = tempfile.TemporaryFile(mode="w+")
        try:
            self.process = subprocess.Popen([program or PROGRAM, *args], env=env, stdout=self.out,
                                            stderr=self.err, start_new_session=True,
                                            pass_fds=(key_write,))
        finally:
            os.close(key_write)
        self._key_pipe = os.fdopen(key_read)
        self._key = None
        self._window = None

    def bridge_key(self, timeout=20):
        """The run's bridge key, as the test build hands it over."""
        if self._key is None:
            ready, _, _ = select.select([self._key_pipe], [], [], timeout)
            if not ready:
                raise AssertionError("the program handed over no bridge key")
            self._key = self._key_pipe.readline().strip()
            self._key_pipe.close()
        return self._key

    @property
    def profile(self):
        return os.path.join(self.home, "data", IDENTIFIER)

    def window(self, timeout=20):
        """The X id of the program's top-level window titled Corvel."""
        if self._window is None:
            deadline = time.monotonic() + timeout
            while time.monotonic() < deadline:
                ids = self.display.xdotool("search", "--all", "--onlyvisible", "--pid",
                                           str(self.process.pid), "--name", "^Corvel$",
                                           check=False).split()
                if ids:
                    self._window = ids[0]
                    break
                if self.process.poll() is not None:
                    raise AssertionError("the program ended: " + self.stderr())
                time.sleep(0.1)
            else:
                raise AssertionError("no window titled Corvel appeared")
        return self._window

    def close(self):
        """Closes the window as its close box would (through the window manager)."""
        run("wmctrl", "-i", "-c", self.window(), env=self.display.env())

    def toplevel_windows(self):
        return self.display.xdotool("search", "--onlyvisible", "--pid", str(self.process.pid),
                                    check=False).split()

    def geometry(self, window=None):
        """(x, y, width, height) of the window's client area in root coordinates."""
        info = run("xwininfo", "-id", window or self.window(), env=self.display.env())
        values = {}
        for key, label in (("x", "Absolute upper-left X"), ("y", "Absolute upper-left Y"),
                           ("width", "Width"), ("height", "Height")):
            values[key] = int(re.search(label + r":\s+(-?\d+)", info).group(1))
        return values["x"], values["y"], values["width"], values["height"]

    def wait(self, timeout=20):
        return self.process.wait(timeout)

    def stdout(self):
        return written(self.out)

    def stderr(self):
        return written(self.err)

    def stop(self):
        if self.process.poll() is None:
            os.killpg(self.process.pid, signal.SIGKILL)
            self.process.wait(10)
        for stream in (self._key_pipe, self.out, self.err):
            stream.close()


class EngineTest(unittest.TestCase):
    """Each test gets a display, a fixture and a fresh home; programs it starts are stopped."""

    window_manager = False
    screen = "1920x1080x24"

    def setUp(self):
        fixture_server.make_certificate(CERTIFICATE, KEY)
        self.display = Display(self.window_manager, self.screen).__enter__()
        self.addCleanup(self.display.__exit__, None, None, None)
        # A session bus per test, so that nothing a program starts on it outlives the test.
        self.bus = SessionBus(self.display).__enter__()
        self.addCleanup(self.bus.__exit__, None, None, None)
        self.fixture = fixture_server.Fixture(CERTIFICATE, KEY, APP_PORT, SITE_PORT).start()
        self.addCleanup(self.fixture.stop)
        self.home = tempfile.mkdtemp(prefix="corvel-home-")
        self.addCleanup(shutil.rmtree, self.home, True)

    def start(self, args=(), extra_env=None, home=None):
        env = {"DBUS_SESSION_BUS_ADDRESS": self.bus.address}
        env.update(extra_env or {})
        program = Program(self.display, home or self.home, args, env)
        self.addCleanup(program.stop)
        return program

    def wait_until(self, predicate, timeout=20, message="condition not met"):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            value = predicate()
            if value:
                return value
            time.sleep(0.1)
        self.fail(message)


# -- accessibility ----------------------------------------------------------------------------
# GTK exposes the window's widgets (menu bar, dialogs) over AT-SPI on a session bus. Tests that read
# them give the program a session bus of their own and read the tree with a Python interpreter that
# has the GObject bindings (Debian's python3-gi), in a process of its own per reading.

_TREE_SCRIPT = r"""
import json, sys
import gi
gi.require_version("Atspi", "2.0")
from gi.repository import Atspi


def node(accessible, depth):
    interfaces = accessible.get_interfaces()
    item = {"role": accessible.get_role_name(), "name": accessible.get_name(), "keys": [],
            "extents": None, "children": []}
    if "Action" in interfaces:
        item["keys"] = [Atspi.Action.get_key_binding(accessible, i)
                        for i in range(Atspi.Action.get_n_actions(accessible))]
    if "Component" in interfaces:
        box = Atspi.Component.get_extents(accessible, Atspi.CoordType.SCREEN)
        item["extents"] = [box.x, box.y, box.width, box.height]
    # The page's own content is the engine's business, and large: stop at the document.
    if item["role"] != "document web" and depth < 16:
        item["children"] = [node(accessible.get_child_at_index(i), depth + 1)
                            for i in range(accessible.get_child_count())]
    return item


desktop = Atspi.get_desktop(0)
found = None
for i in range(desktop.get_child_count()):
    application = desktop.get_child_at_index(i)
    if application is not None and application.get_process_id() == int(sys.argv[1]):
        found = node(application, 0)
print(json.dumps(found))
"""


def gi_python():
    """An interpreter that can import gi: this one, or the system's."""
    for candidate in (sys.executable, "/usr/bin/python3"):
        if subprocess.run([candidate, "-c", "import gi"], stdout=subprocess.DEVNULL,
                          stderr=subprocess.DEVNULL).returncode == 0:
            return candidate
    raise AssertionError("no Python with the GObject bindings (python3-gi) for AT-SPI")


class SessionBus:
    """A D-Bus session bus of its own; the accessibility bus starts on it on demand."""

    def __init__(self, display):
        self.display = display
        self.address = None
        self.pid = None

    def __enter__(self):
        out = run("dbus-daemon", "--session", "--fork", "--print-address=1", "--print-pid=1",
                  env=self.display.env())
        self.address, pid = out.split()
        self.pid = int(pid)
        return self

    def env(self):
        env = self.display.env()
        env["DBUS_SESSION_BUS_ADDRESS"] = self.address
        return env

    def program_env(self):
        """What a program needs to show its widgets on this bus."""
        return {"DBUS_SESSION_BUS_ADDRESS": self.address, "NO_AT_BRIDGE": "0"}

    def tree(self, pid):
        """The accessibility tree of process `pid` as nested dicts, or None if not (yet) there."""
        result = subprocess.run([gi_python(), "-W", "ignore", "-c", _TREE_SCRIPT, str(pid)],
                                env=self.env(), text=True, stdout=subprocess.PIPE,
                                stderr=subprocess.PIPE, timeout=60)
        if result.returncode != 0:
            return None  # e.g. a widget went away while it was read
        return json.loads(result.stdout)

    def __exit__(self, *exc):
        # The accessibility bus launcher ends with the session bus.
        try:
            os.kill(self.pid, signal.SIGTERM)
        except ProcessLookupError:
            pass


def find_nodes(tree, role=None, name=None):
    """Every node of `tree` (depth first) with the given role and/or name."""
    found = []
    if tree is None:
        return found
    if (role is None or tree["role"] == role) and (name is None or tree["name"] == name):
        found.append(tree)
    for child in tree["children"]:
        found.extend(find_nodes(child, role, name))
    return found


def on_screen(node):
    """Whether an accessible node has a place on the screen (items of a closed menu have none)."""
    extents = node.get("extents")
    return bool(extents) and extents[0] > -(1 << 30) and extents[2] > 0 and extents[3] > 0
