"""Runs the real program in a real window under Xvfb against the loopback fixture."""

import os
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


class Display:
    """An Xvfb server of its own (never a fixed display number), optionally with openbox."""

    def __init__(self, window_manager=False, size="1920x1080x24"):
        self.window_manager = window_manager
        self.size = size
        self.processes = []
        self.name = None

    def __enter__(self):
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
            time.sleep(0.5)
        return self

    def env(self):
        env = dict(os.environ)
        env["DISPLAY"] = self.name
        return env

    def xdotool(self, *args, check=True):
        return run("xdotool", *args, env=self.env(), check=check)

    def __exit__(self, *exc):
        for process in reversed(self.processes):
            process.terminate()
            try:
                process.wait(5)
            except subprocess.TimeoutExpired:
                process.kill()


class Program:
    """One run of the test build of the program."""

    def __init__(self, display, home, args=(), extra_env=None):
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
        self.display = display
        self.home = home
        self.out = tempfile.TemporaryFile(mode="w+")
        self.err = tempfile.TemporaryFile(mode="w+")
        self.process = subprocess.Popen([PROGRAM, *args], env=env, stdout=self.out,
                                        stderr=self.err, start_new_session=True)
        self._window = None

    @property
    def profile(self):
        return os.path.join(self.home, "data", IDENTIFIER)

    def window(self, timeout=20):
        """The X id of the program's top-level window titled Corvel."""
        if self._window is None:
            deadline = time.monotonic() + timeout
            while time.monotonic() < deadline:
                ids = self.display.xdotool("search", "--onlyvisible", "--pid",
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
        self.out.seek(0)
        return self.out.read()

    def stderr(self):
        self.err.seek(0)
        return self.err.read()

    def stop(self):
        if self.process.poll() is None:
            os.killpg(self.process.pid, signal.SIGKILL)
            self.process.wait(10)


class EngineTest(unittest.TestCase):
    """Each test gets a display, a fixture and a fresh home; programs it starts are stopped."""

    window_manager = False

    def setUp(self):
        fixture_server.make_certificate(CERTIFICATE, KEY)
        self.display = Display(self.window_manager).__enter__()
        self.addCleanup(self.display.__exit__, None, None, None)
        self.fixture = fixture_server.Fixture(CERTIFICATE, KEY, APP_PORT, SITE_PORT).start()
        self.addCleanup(self.fixture.stop)
        self.home = tempfile.mkdtemp(prefix="corvel-home-")
        self.addCleanup(shutil.rmtree, self.home, True)

    def start(self, args=(), extra_env=None, home=None):
        program = Program(self.display, home or self.home, args, extra_env)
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
