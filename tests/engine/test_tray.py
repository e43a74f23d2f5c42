"""Tray icons a page makes, as a desktop panel sees them: the page calls the tray group, the program
shows the icon as a StatusNotifierItem on the test's session bus, a stand-in for the panel's
StatusNotifierWatcher takes its registration, and the icon is read and used over D-Bus."""

import json
import select
import subprocess
import unittest
from urllib.parse import parse_qs, urlsplit

from harness import EngineTest, gi_python, run
from server import page_with

# A panel's watcher, reduced to what an icon needs of it: it takes registrations and prints each
# registered name on a line of its own ("ready" first, once it owns its name).
WATCHER = r"""
from gi.repository import Gio, GLib
XML = ('<node><interface name="org.kde.StatusNotifierWatcher">'
       '<method name="RegisterStatusNotifierItem"><arg type="s" direction="in"/></method>'
       '</interface></node>')
bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
def registered(connection, sender, path, interface, method, parameters, invocation):
    print(parameters.unpack()[0], flush=True)
    invocation.return_value(None)
bus.register_object('/StatusNotifierWatcher', Gio.DBusNodeInfo.new_for_xml(XML).interfaces[0],
                    registered, None, None)
Gio.bus_own_name_on_connection(bus, 'org.kde.StatusNotifierWatcher', 0,
                               lambda connection, name: print('ready', flush=True), None)
GLib.MainLoop().run()
"""

# Every argument shape of the tray and menu groups the test relies on, in one place.
PAGE = r"""
var shell = window.__corvelShell;
function call(name, command, args) {
  return shell.invoke(command, args).then(function (value) {
    return report(name, {ok: true, value: value === undefined ? null : value});
  }, function (error) {
    return report(name, {ok: false, error: String(error)});
  });
}
// Resolves once the test has let the page take the step `name`.
function step(name) {
  return fetch('/__step?name=' + name).then(function (answer) { return answer.text(); })
    .then(function (text) {
      if (text === 'go') return null;
      return new Promise(function (resolve) { setTimeout(resolve, 100); })
        .then(function () { return step(name); });
    });
}
call('new', 'plugin:tray|new',
     {options: {id: 'corvel-tray', title: 'Corvel', tooltip: 'Corvel is running'}})
  .then(function () { return step('retitle'); })
  .then(function () {
    return call('set_title', 'plugin:tray|set_title', {rid: 'corvel-tray', title: 'Corvel (1)'});
  })
  .then(function () { return step('remove'); })
  .then(function () { return call('remove', 'plugin:tray|remove_by_id', {id: 'corvel-tray'}); });
"""

NOT_YET = "tray.new is not available in this shell: tray icons are not supported yet"


class TrayTest(EngineTest):

    def setUp(self):
        super().setUp()
        self.watcher = subprocess.Popen([gi_python(), "-W", "ignore", "-c", WATCHER],
                                        env=self.bus.env(), text=True, stdout=subprocess.PIPE,
                                        stderr=subprocess.DEVNULL)
        self.addCleanup(self.stop_watcher)
        self.assertEqual(self.watcher_line(), "ready")

    def stop_watcher(self):
        self.watcher.terminate()
        self.watcher.wait(10)

    def watcher_line(self, timeout=20):
        ready, _, _ = select.select([self.watcher.stdout], [], [], timeout)
        self.assertTrue(ready, "the watcher took no registration")
        return self.watcher.stdout.readline().strip()

    def gdbus(self, *args):
        return run("gdbus", "call", "--session", *args, env=self.bus.env()).strip()

    def item_property(self, name, prop):
        return self.gdbus("--dest", name, "--object-path", "/StatusNotifierItem", "--method",
                          "org.freedesktop.DBus.Properties.Get", "org.kde.StatusNotifierItem",
                          prop)

    def on_bus(self, name):
        return self.gdbus("--dest", "org.freedesktop.DBus", "--object-path",
                          "/org/freedesktop/DBus", "--method",
                          "org.freedesktop.DBus.NameHasOwner", name) == "(true,)"

    def let_page(self, step, report):
        """Lets the page take its step `step` (it polls for it) and gives its report `report`."""
        self.steps.add(step)
        value = self.fixture.wait_report(report)
        self.assertIsNotNone(value, "the page did not take the step " + step)
        return json.loads(value)

    def test_a_page_shows_changes_and_removes_a_tray_icon(self):
        self.steps = set()
        self.fixture.handler("/__step", lambda request: (
            200, {}, "go" if parse_qs(urlsplit(request.path).query)["name"][0] in self.steps
            else "wait"))
        self.fixture.page("/", page_with(PAGE))
        program = self.start()
        made = self.fixture.wait_report("new")
        self.assertIsNotNone(made, "the page made no tray icon")
        made = json.loads(made)
        if made == {"ok": False, "error": NOT_YET}:
            self.skipTest("this build's tray group does not show icons yet")
        self.assertTrue(made["ok"], made)

        name = self.watcher_line()
        self.assertRegex(name, r"^org\.kde\.StatusNotifierItem-%d-" % program.process.pid)
        self.assertEqual(self.item_property(name, "Title"), "(<'Corvel'>,)")
        self.assertEqual(self.item_property(name, "ToolTip"),
                         "(<('', @a(iiay) [], 'Corvel is running', '')>,)")
        self.assertEqual(self.item_property(name, "Status"), "(<'Active'>,)")

        self.assertEqual(self.let_page("retitle", "set_title"), {"ok": True, "value": None})
        self.assertEqual(self.item_property(name, "Title"), "(<'Corvel (1)'>,)")

        self.assertEqual(self.let_page("remove", "remove"), {"ok": True, "value": None})
        self.wait_until(lambda: not self.on_bus(name), message="the icon stayed on the bus")


if __name__ == "__main__":
    unittest.main()
