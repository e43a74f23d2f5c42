"""The strip that names another site shown in the application's window, in the real program, read
and used through AT-SPI as a screen reader would: it names the site (marked "Not secure" over plain
http) from the moment its page shows, whatever that page does; "Open in browser" hands exactly the
shown address to the desktop's browser (a stand-in handler of https and http addresses) and
nothing else; "Back to Corvel" loads the application, whose own pages, like the shell's error
page, show no strip."""

import json
import os
import socket
import stat
import subprocess
import unittest

from harness import APP, SITE, EngineTest, find_nodes, gi_python, on_screen
from server import page_with

# The application asks the fixture where to go next (the test's answer, given once).
APP_PAGE = """
report('app', location.href);
setInterval(function () {
  fetch('/next').then(function (r) { return r.text(); })
    .then(function (address) { if (address) location.href = address; });
}, 200);
"""

# Everything a page could try to hide the strip or pass for the application.
SITE_PAGE = """
document.title = 'Corvel';
history.replaceState(null, '', '/');
location.hash = 'app';
window.close();
var frame = document.createElement('iframe');
frame.src = %r;
frame.onload = function () { report('tried', location.href); };
document.body.appendChild(frame);
""" % (APP + "/frame")

# Presses the on-screen button named argv[2] of process argv[1] through its AT-SPI action.
PRESS = r"""
import sys
import gi
gi.require_version("Atspi", "2.0")
from gi.repository import Atspi
def find(accessible, depth):
    if accessible.get_role_name() == "push button" and accessible.get_name() == sys.argv[2]:
        if accessible.get_state_set().contains(Atspi.StateType.SHOWING):
            return accessible
    if accessible.get_role_name() == "document web" or depth > 16:
        return None
    for i in range(accessible.get_child_count()):
        child = accessible.get_child_at_index(i)
        found = child is not None and find(child, depth + 1)
        if found:
            return found
    return None
desktop = Atspi.get_desktop(0)
for i in range(desktop.get_child_count()):
    application = desktop.get_child_at_index(i)
    if application is not None and application.get_process_id() == int(sys.argv[1]):
        button = find(application, 0)
        if button:
            Atspi.Action.do_action(button, 0)
            sys.exit(0)
sys.exit(1)
"""


# The [role, name] of the widget of process argv[1] that has the keyboard focus, or null.
FOCUS = r"""
import json, sys
import gi
gi.require_version("Atspi", "2.0")
from gi.repository import Atspi
def find(accessible, depth):
    if accessible.get_state_set().contains(Atspi.StateType.FOCUSED):
        return [accessible.get_role_name(), accessible.get_name()]
    if accessible.get_role_name() == "document web" or depth > 16:
        return None
    for i in range(accessible.get_child_count()):
        child = accessible.get_child_at_index(i)
        found = child is not None and find(child, depth + 1)
        if found:
            return found
    return None
desktop = Atspi.get_desktop(0)
found = None
for i in range(desktop.get_child_count()):
    application = desktop.get_child_at_index(i)
    if application is not None and application.get_process_id() == int(sys.argv[1]):
        found = find(application, 0)
print(json.dumps(found))
"""


def closed_port():
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


class SiteStripTest(EngineTest):
    window_manager = True

    def setUp(self):
        super().setUp()
        self.targets = []
        self.fixture.handler("/next", lambda request: (
            200, {"Content-Type": "text/plain", "Cache-Control": "no-store"},
            self.targets.pop(0) if self.targets else ""))
        self.fixture.page("/", page_with(APP_PAGE))
        self.fixture.page("/catalogue", page_with(SITE_PAGE), site="site")
        self.fixture.page("/plain", page_with("report('plain', location.href);"), site="plain")
        # The desktop's browser for https and http addresses: a stand-in that notes what it got.
        self.opened = os.path.join(self.home, "opened.txt")
        browser = os.path.join(self.home, "stand-in-browser")
        with open(browser, "w") as script:
            script.write('#!/bin/sh\nprintf "%%s\\n" "$@" >> %s\n' % self.opened)
        os.chmod(browser, stat.S_IRWXU)
        applications = os.path.join(self.home, "data", "applications")
        os.makedirs(applications)
        with open(os.path.join(applications, "stand-in-browser.desktop"), "w") as entry:
            entry.write("[Desktop Entry]\nType=Application\nName=Stand-in browser\n"
                        "Exec=%s %%u\nNoDisplay=true\n"
                        "MimeType=x-scheme-handler/https;x-scheme-handler/http;\n" % browser)
        os.makedirs(os.path.join(self.home, "config"))
        with open(os.path.join(self.home, "config", "mimeapps.list"), "w") as defaults:
            defaults.write("[Default Applications]\n"
                           "x-scheme-handler/https=stand-in-browser.desktop\n"
                           "x-scheme-handler/http=stand-in-browser.desktop\n")

    def strips(self, program):
        """The strips on screen: (name, the text of their labels, the names of their buttons)."""
        tree = self.bus.tree(program.process.pid)
        found = []
        for strip in find_nodes(tree, "notification"):
            if not on_screen(strip) or not (strip["name"] or "").startswith("Another site: "):
                continue
            buttons = [node for node in find_nodes(strip, "push button") if on_screen(node)]
            labels = [node["name"] for node in find_nodes(strip, "label") if on_screen(node)]
            found.append((strip["name"], labels, sorted(node["name"] for node in buttons)))
        return found if tree is not None else None

    def strip_named(self, program, name):
        def find():
            strips = self.strips(program)
            return strips if strips and strips[0][0] == name else None
        return self.wait_until(find, timeout=30, message="no strip named %r: %r" % (
            name, self.strips(program)))[0]

    def no_strip(self, program):
        self.wait_until(lambda: self.strips(program) == [], timeout=30,
                        message="a strip is shown: %r" % self.strips(program))

    def press(self, program, button):
        def pressed():
            return subprocess.run([gi_python(), "-W", "ignore", "-c", PRESS,
                                   str(program.process.pid), button], env=self.bus.env(),
                                  stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                  timeout=60).returncode == 0
        self.wait_until(pressed, message="no button %r to press" % button)

    def focus(self, program):
        result = subprocess.run([gi_python(), "-W", "ignore", "-c", FOCUS,
                                 str(program.process.pid)], env=self.bus.env(), text=True,
                                stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, timeout=60)
        return json.loads(result.stdout) if result.returncode == 0 else None

    def go(self, address):
        self.targets.append(address)

    def opened_lines(self):
        if not os.path.exists(self.opened):
            return []
        with open(self.opened) as lines:
            return lines.read().splitlines()

    def test_the_strip_names_another_site_and_its_buttons_act(self):
        program = self.start(extra_env=self.bus.program_env())
        self.assertIsNotNone(self.fixture.wait_report("app", timeout=30))
        self.no_strip(program)

        # Another site: named from its commit on, whatever its page does to pass for the
        # application (its title, its address within its origin, a frame of the application).
        address = SITE + "/catalogue?item=4#top"
        self.go(address)
        self.assertIsNotNone(self.fixture.wait_report("tried", timeout=30))
        name, labels, buttons = self.strip_named(program, "Another site: " + SITE)
        self.assertEqual(labels, [SITE])
        self.assertEqual(buttons, ["Back to Corvel", "Open in browser"])

        # From the page, F6 reaches the way back.
        x, y, width, height = program.geometry()
        self.display.xdotool("mousemove", str(x + width // 2), str(y + height - 40), "click", "1")
        self.display.xdotool("key", "--clearmodifiers", "F6")
        self.wait_until(lambda: self.focus(program) == ["push button", "Back to Corvel"],
                        message="F6 did not reach the strip: %r" % self.focus(program))

        # The browser gets exactly the address shown, once, and the page hears nothing of it.
        requests = len(self.fixture.paths("site"))
        self.press(program, "Open in browser")
        self.wait_until(self.opened_lines, message="the browser was given nothing")
        self.assertEqual(self.opened_lines(), [address])
        self.assertEqual(self.strip_named(program, "Another site: " + SITE)[1], [SITE])
        self.assertEqual(len(self.fixture.paths("site")), requests)

        self.press(program, "Back to Corvel")
        self.wait_until(lambda: len(self.fixture.report_values("app")) == 2,
                        message="not back at the application")
        self.no_strip(program)
        self.assertEqual(self.fixture.report_values("app")[-1], APP + "/")

        # Plain http is marked.
        plain = "http://127.0.0.1:%d" % self.fixture.serve_plain_http()
        self.go(plain + "/plain")
        self.assertIsNotNone(self.fixture.wait_report("plain", timeout=30))
        _, labels, _ = self.strip_named(program, "Another site: %s (Not secure)" % plain)
        self.assertEqual(labels, [plain, "Not secure"])
        self.press(program, "Back to Corvel")
        self.wait_until(lambda: len(self.fixture.report_values("app")) == 3,
                        message="not back at the application")
        self.no_strip(program)

        # The shell's error page, under the address of another site, shows none.
        dead = "https://localhost:%d/gone" % closed_port()
        self.go(dead)
        self.wait_until(lambda: "shell-test: error-page " in program.stdout(), timeout=30,
                        message="no error page: " + program.stdout())
        self.no_strip(program)
        self.assertEqual(self.opened_lines(), [address])


if __name__ == "__main__":
    unittest.main()
