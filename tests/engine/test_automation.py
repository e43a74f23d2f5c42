"""Web test automation: with CORVEL_WEBVIEW_AUTOMATION exactly "true", a WebDriver session through
WebKitWebDriver drives the program's own window (and ends the program when it closes); with any
other value, or none, no session can be made. The bridge key stays out of the page's reach."""

import concurrent.futures
import os
import select
import shutil
import socket
import subprocess
import sys
import tempfile
import unittest

from harness import APP, PROGRAM, EngineTest, fixture_server

try:
    import selenium  # noqa: F401
except ImportError:
    # Debian's python3-selenium, for an interpreter of another installation.
    sys.path.append("/usr/lib/python3/dist-packages")
from selenium import webdriver  # noqa: E402
from selenium.common.exceptions import WebDriverException  # noqa: E402
from urllib3.exceptions import HTTPError  # noqa: E402
from selenium.webdriver.common.by import By  # noqa: E402
from selenium.webdriver.common.options import ArgOptions  # noqa: E402

# The program as the driver starts it: through a script that records the address the driver
# expects the program's automation server at and the program's process id, hands the test build's
# bridge key to a named pipe of the test, and waits for the program.
LAUNCHER = """#!/bin/sh
echo "$WEBKIT_INSPECTOR_SERVER" >"$CORVEL_AUTOMATION_FOLDER/inspector"
exec 9>"$CORVEL_AUTOMATION_KEY_PIPE"
CORVEL_TEST_KEY_FD=9 "$CORVEL_AUTOMATION_PROGRAM" "$@" \
  >"$CORVEL_AUTOMATION_FOLDER/out" 2>"$CORVEL_AUTOMATION_FOLDER/err" &
echo $! >"$CORVEL_AUTOMATION_FOLDER/pid"
exec 9>&-
wait $!
"""

PAGE = fixture_server.page_with(
    "document.getElementById('press').addEventListener('click', function () {"
    "  document.getElementById('state').textContent = 'pressed';"
    "});",
    "<button id='press'>Press</button><p id='state'>waiting</p>")


def free_port():
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


def running(pid):
    """Whether process `pid` still runs (a zombie has ended)."""
    try:
        with open("/proc/%d/stat" % pid) as stat:
            return stat.read().rsplit(")", 1)[1].split()[0] != "Z"
    except FileNotFoundError:
        return False


class AutomationTest(EngineTest):
    def setUp(self):
        super().setUp()
        self.fixture.page("/", PAGE)
        self.folder = tempfile.mkdtemp(prefix="corvel-automation-")
        self.addCleanup(shutil.rmtree, self.folder, True)
        self.launcher = os.path.join(self.folder, "launch")
        with open(self.launcher, "w") as script:
            script.write(LAUNCHER)
        os.chmod(self.launcher, 0o755)
        self.key_pipe = os.path.join(self.folder, "key")
        os.mkfifo(self.key_pipe)
        # Open before the program starts, so that the launcher's end never waits for a reader.
        self.key_reader = os.open(self.key_pipe, os.O_RDONLY | os.O_NONBLOCK)
        self.addCleanup(os.close, self.key_reader)
        self.addCleanup(self.stop_program)

    def start_driver(self, switch):
        """WebKitWebDriver on a free loopback port, with `switch` as the automation variable
        (None: unset) in the environment it gives the program."""
        env = self.display.env()
        env.update({
            "HOME": self.home,
            "XDG_DATA_HOME": os.path.join(self.home, "data"),
            "XDG_CACHE_HOME": os.path.join(self.home, "cache"),
            "XDG_CONFIG_HOME": os.path.join(self.home, "config"),
            "WEBKIT_DISABLE_COMPOSITING_MODE": "1",
            "GDK_BACKEND": "x11",
            "NO_AT_BRIDGE": "1",
            "LANG": "C.UTF-8",
            "DBUS_SESSION_BUS_ADDRESS": self.bus.address,
            "CORVEL_AUTOMATION_PROGRAM": PROGRAM,
            "CORVEL_AUTOMATION_FOLDER": self.folder,
            "CORVEL_AUTOMATION_KEY_PIPE": self.key_pipe,
        })
        env.pop("CORVEL_WEBVIEW_AUTOMATION", None)
        if switch is not None:
            env["CORVEL_WEBVIEW_AUTOMATION"] = switch
        port = free_port()
        driver = subprocess.Popen(["WebKitWebDriver", "--host=127.0.0.1", "--port=%d" % port],
                                  env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.addCleanup(self.stop_driver, driver)
        self.wait_until(lambda: self.accepts(port), message="WebKitWebDriver did not listen")
        return "http://127.0.0.1:%d" % port, driver

    @staticmethod
    def accepts(port):
        try:
            socket.create_connection(("127.0.0.1", port), timeout=1).close()
            return True
        except OSError:
            return False

    @staticmethod
    def stop_driver(driver):
        driver.terminate()
        try:
            driver.wait(10)
        except subprocess.TimeoutExpired:
            driver.kill()
            driver.wait(10)

    def session(self, address):
        options = ArgOptions()
        options.set_capability("browserName", "Corvel")
        options.set_capability("acceptInsecureCerts", True)
        options.set_capability("webkitgtk:browserOptions", {"binary": self.launcher, "args": []})
        return webdriver.Remote(command_executor=address, options=options)

    def recorded(self, name):
        """What the launcher wrote to `name`, once it has; "" before."""
        try:
            with open(os.path.join(self.folder, name)) as stream:
                text = stream.read()
        except FileNotFoundError:
            return ""
        return text.strip() if text.endswith("\n") else ""

    def program_pid(self):
        return int(self.wait_until(lambda: self.recorded("pid"),
                                   message="the program was not started"))

    def stop_program(self):
        pid = self.recorded("pid")
        if pid and running(int(pid)):
            os.kill(int(pid), 9)

    def bridge_key(self):
        ready, _, _ = select.select([self.key_reader], [], [], 20)
        self.assertTrue(ready, "the program handed over no bridge key")
        key = b""
        while not key.endswith(b"\n"):
            select.select([self.key_reader], [], [], 5)
            chunk = os.read(self.key_reader, 256)
            if not chunk:
                break
            key += chunk
        return key.decode().strip()

    def test_a_session_drives_the_window_and_its_end_ends_the_program(self):
        driver = self.session(self.start_driver("true")[0])
        try:
            pid = self.program_pid()
            key = self.bridge_key()
            self.assertTrue(key)
            driver.get(APP + "/")
            self.assertEqual(driver.find_element(By.ID, "state").text, "waiting")
            driver.find_element(By.ID, "press").click()
            self.wait_until(lambda: driver.find_element(By.ID, "state").text == "pressed",
                            message="the click did not reach the page")
            # The session sees the page's world only: no key in the document, nor in any global,
            # and no bridge object.
            self.assertNotIn(key, driver.page_source)
            self.assertEqual(driver.execute_script("return typeof window.__corvelTransport"),
                             "undefined")
            found = driver.execute_script(
                "var key = arguments[0];"
                "return Object.getOwnPropertyNames(window).filter(function (name) {"
                "  try { return JSON.stringify(window[name]).indexOf(key) >= 0; }"
                "  catch (e) { return false; }"
                "});", key)
            self.assertEqual(found, [])
        finally:
            driver.quit()
        self.wait_until(lambda: not running(pid), message="the program outlived its session")

    def test_without_the_switch_exactly_true_no_session_is_made(self):
        for switch in (None, "1", "TRUE", "yes", " true"):
            with self.subTest(switch=switch):
                seen = len(self.fixture.requests)
                address, driver = self.start_driver(switch)
                with concurrent.futures.ThreadPoolExecutor(1) as pool:
                    asked = pool.submit(self.session, address)
                    pid = self.program_pid()
                    # The program is up with its page loaded, so its web context exists (and with
                    # it, were automation on, its automation server); nothing listens where the
                    # driver looks for it.
                    self.fixture.wait_request("/", after=seen)
                    host, port = self.wait_until(lambda: self.recorded("inspector"),
                                                 message="no address").rsplit(":", 1)
                    with self.assertRaises(ConnectionRefusedError):
                        socket.create_connection((host, int(port)), timeout=5).close()
                    # The driver waits for the program for good: the request ends only with it.
                    os.kill(pid, 9)
                    self.stop_driver(driver)
                    with self.assertRaises((WebDriverException, HTTPError)):
                        asked.result().quit()
                for name in ("pid", "inspector"):
                    os.remove(os.path.join(self.folder, name))

if __name__ == "__main__":
    unittest.main()
