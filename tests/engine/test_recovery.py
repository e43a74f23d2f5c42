"""A page whose web process is killed (as a crash or the out-of-memory killer would) comes back by
itself, with a working bridge; a page that keeps dying ends on the crash page, whose Reload works."""

import json
import os
import signal
import unittest

from harness import APP, EngineTest
from test_bridge import bridge_page

# Each load of the page reports the bridge's answer to one call.
LOAD_SCRIPT = "call('load', 'plugin:app|name');"


def web_processes(pid):
    """The WebKit web processes among the descendants of `pid`."""
    children = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open("/proc/%s/stat" % entry) as stat:
                parent = int(stat.read().rsplit(")", 1)[1].split()[1])
            with open("/proc/%s/cmdline" % entry, "rb") as cmdline:
                command = cmdline.read()
        except (OSError, ValueError, IndexError):
            continue
        children.setdefault(parent, []).append((int(entry), command))
    found, todo = [], [pid]
    while todo:
        for child, command in children.get(todo.pop(), []):
            todo.append(child)
            if b"WebKitWebProcess" in command:
                found.append(child)
    return found


class RecoveryTest(EngineTest):
    window_manager = True

    def loads(self):
        return [json.loads(value) for value in self.fixture.report_values("load")]

    def wait_loads(self, count):
        self.wait_until(lambda: len(self.loads()) >= count, 30,
                        "the page did not load %d times: %r" % (count, self.loads()))
        return self.loads()

    def kill_web_process(self, program):
        victims = self.wait_until(lambda: web_processes(program.process.pid), 10,
                                  "no web process to kill")
        for victim in victims:
            os.kill(victim, signal.SIGKILL)

    def shell_lines(self, program, prefix):
        return [line[len(prefix):] for line in program.stdout().splitlines()
                if line.startswith(prefix)]

    def test_a_killed_web_process_brings_the_app_back_with_its_bridge(self):
        self.fixture.page("/", bridge_page(LOAD_SCRIPT))
        program = self.start()
        self.wait_loads(1)
        self.kill_web_process(program)
        loads = self.wait_loads(2)
        # A fresh load of the web application, whose bridge answers again.
        self.assertEqual(loads, [{"ok": True, "value": "Corvel"}] * 2)
        self.assertEqual(self.fixture.paths(), ["/", "/"])
        self.assertEqual(self.shell_lines(program, "shell-test: web-process-ended "), ["reload"])
        self.assertIsNone(program.process.poll())

    def test_a_second_death_soon_after_shows_the_crash_page_and_reload_works(self):
        self.fixture.page("/", bridge_page(LOAD_SCRIPT))
        program = self.start()
        self.wait_loads(1)
        self.kill_web_process(program)
        self.wait_loads(2)
        self.kill_web_process(program)
        text = json.loads(self.wait_until(
            lambda: self.shell_lines(program, "shell-test: error-page "), 30,
            "no crash page: " + program.stdout())[0])
        self.assertIn("Corvel stopped unexpectedly", text)
        self.assertIn("Reload", text)
        self.assertEqual(self.shell_lines(program, "shell-test: web-process-ended "),
                         ["reload", "crash-page"])
        self.assertEqual(self.fixture.paths(), ["/", "/"])

        program.window()
        self.display.xdotool("key", "--clearmodifiers", "Return")  # the focused Reload button
        self.assertEqual(self.wait_loads(3)[2], {"ok": True, "value": "Corvel"})
        self.assertEqual(self.fixture.paths(), ["/", "/", "/"])
        # Nothing loaded by itself from the crash page. The program is asked about every
        # navigation but the crash page it puts up itself: one that the page or the program started
        # before the user's press would have been asked about before the user's, and one started
        # later before it loaded. So since the crash page went up, only the user's was asked about.
        lines = program.stdout().splitlines()
        since = lines[lines.index("shell-test: web-process-ended crash-page") + 1:]
        asked = [json.loads(line[len("shell-test: navigation "):]) for line in since
                 if line.startswith("shell-test: navigation ")]
        self.assertEqual([(navigation["uri"], navigation["user"]) for navigation in asked],
                         [(APP + "/", True)])


if __name__ == "__main__":
    unittest.main()
