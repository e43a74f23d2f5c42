"""Tray icons a page makes, as a desktop panel sees them: the page calls the tray group, the program
shows each icon as a StatusNotifierItem with a com.canonical.dbusmenu menu on the test's session
bus, a stand-in for the panel's StatusNotifierWatcher takes its registration, and the icon is read
and used over D-Bus as a panel would; what the panel does reaches the page as events. Without a
watcher the icon goes to an X11 system tray (trayer, a real XEmbed tray) and is used there with
the pointer; with neither, the page is refused. On Wayland, sway's own bar is the panel."""

import json
import os
import re
import select
import shutil
import signal
import subprocess
import tempfile
import unittest
from urllib.parse import parse_qs, urlsplit

from harness import EngineTest, find_nodes, gi_python, on_screen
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

# A panel's call on the bus, in a process of its own: prints the reply unpacked, as JSON. The
# arguments are a Python expression that makes the GLib.Variant (or None).
CALL = r"""
import json, sys
from gi.repository import Gio, GLib
destination, path, interface, method, arguments = sys.argv[1:6]
bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
reply = bus.call_sync(destination, path, interface, method, eval(arguments), None,
                      Gio.DBusCallFlags.NONE, 10000, None)
print(json.dumps(reply.unpack() if reply is not None else None, default=list))
"""

# A 2 x 1 image, straight RGBA, and the same pixels as a StatusNotifierItem carries them (ARGB32,
# network byte order).
RGBA = [255, 0, 0, 255, 0, 128, 255, 64]
ARGB = [255, 255, 0, 0, 64, 0, 128, 255]

# On its first load the page makes its icons and, step by step as the test lets it, changes one,
# removes the other and reloads; on the second load it only says so.
PAGE = r"""
var shell = window.__corvelShell;
function invoke(command, args) { return shell.invoke(command, args); }
// Resolves once the test has let the page take the step `name`.
function step(name) {
  return fetch('/__step?name=' + name).then(function (answer) { return answer.text(); })
    .then(function (text) {
      if (text === 'go') return null;
      return new Promise(function (resolve) { setTimeout(resolve, 100); })
        .then(function () { return step(name); });
    });
}
function failed(name) {
  return function (error) { report(name, {error: String(error)}); throw error; };
}
if (sessionStorage.getItem('loaded')) {
  report('second-load', {second: true});
} else {
  sessionStorage.setItem('loaded', '1');
  var icon;
  shell.listen('shell://tray-event', function (event) { report('tray-event', event.payload); })
    .then(function () {
      return shell.listen('shell://menu-event', function (event) {
        report('menu-event', event.payload);
      });
    })
    .then(function () {
      return invoke('plugin:image|new', {rgba: RGBA, width: 2, height: 1});
    })
    .then(function (image) {
      return invoke('plugin:menu|new', {kind: 'Menu', options: {items: [
        {kind: 'MenuItem', id: 'open', text: 'Open Corvel'},
        {kind: 'Check', id: 'mute', text: 'Mute', checked: true}]}})
        .then(function (menu) {
          return invoke('plugin:tray|new', {options: {
            id: 'corvel-tray', title: 'Corvel', tooltip: 'Corvel is running', icon: image,
            menu: menu.rid}});
        });
    })
    .then(function (made) {
      icon = made;
      return invoke('plugin:tray|new', {options: {id: 'second', title: 'Second'}});
    })
    .then(function (second) { report('made', {icon: icon, second: second}); })
    .then(function () { return step('change'); })
    .then(function () {
      return invoke('plugin:tray|set_title', {rid: icon.rid, title: 'Corvel (1)'});
    })
    .then(function () {
      return invoke('plugin:tray|set_visible', {rid: icon.rid, visible: false});
    })
    .then(function () { report('changed', {changed: true}); }, failed('changed'))
    .then(function () { return step('remove'); })
    .then(function () { return invoke('plugin:tray|remove_by_id', {id: 'second'}); })
    .then(function (value) { report('removed', {value: value}); }, failed('removed'))
    .then(function () { return step('reload'); })
    .then(function () { location.reload(); });
}
"""


# Makes one icon with a red 16 x 16 picture and a menu, and reports the icon's and the menu's events
# and the answer to tray|new.
SMALL_PAGE = r"""
var shell = window.__corvelShell;
function invoke(command, args) { return shell.invoke(command, args); }
var red = [];
for (var i = 0; i < 16 * 16; i++) red.push(255, 0, 0, 255);
shell.listen('shell://tray-event', function (event) { report('tray-event', event.payload); })
  .then(function () {
    return shell.listen('shell://menu-event', function (event) {
      report('menu-event', event.payload);
    });
  })
  .then(function () { return invoke('plugin:image|new', {rgba: red, width: 16, height: 16}); })
  .then(function (image) {
    return invoke('plugin:menu|new', {kind: 'Menu', options: {items: [
      {kind: 'MenuItem', id: 'open', text: 'Open Corvel'},
      {kind: 'MenuItem', id: 'quit', text: 'Quit Corvel'}]}})
      .then(function (menu) {
        return invoke('plugin:tray|new', {options: {id: 'corvel-tray', icon: image,
                                                    menu: menu.rid}});
      });
  })
  .then(function (made) { report('made', made); },
        function (error) { report('made', {error: String(error)}); });
"""


# The red pixels of an X window, as [x, y] on the screen, read as a screenshot of it would.
RED_PIXELS = r"""
import json, sys
import gi
gi.require_version("Gdk", "3.0")
gi.require_version("GdkX11", "3.0")
from gi.repository import Gdk, GdkX11
display = Gdk.Display.get_default()
window = GdkX11.X11Window.foreign_new_for_display(display, int(sys.argv[1]))
_, left, top = window.get_origin()
width, height = window.get_width(), window.get_height()
shot = Gdk.pixbuf_get_from_window(window, 0, 0, width, height)
data, stride, channels = shot.get_pixels(), shot.get_rowstride(), shot.get_n_channels()
red = []
for y in range(height):
    for x in range(width):
        r, g, b = data[y * stride + x * channels:y * stride + x * channels + 3]
        if r > 200 and g < 60 and b < 60:
            red.append([left + x, top + y])
print(json.dumps(red))
"""


class TrayBase(EngineTest):
    """A test's bus and display, with what a panel does to the icons."""

    def start_watcher(self):
        self.watcher = subprocess.Popen([gi_python(), "-W", "ignore", "-c", WATCHER],
                                        env=self.bus.env(), stdout=subprocess.PIPE,
                                        stderr=subprocess.DEVNULL, bufsize=0)
        self.addCleanup(self.stop_watcher)
        self.assertEqual(self.watcher_line(), "ready")

    def stop_watcher(self):
        self.watcher.terminate()
        self.watcher.wait(10)
        self.watcher.stdout.close()

    def watcher_line(self, timeout=30):
        ready, _, _ = select.select([self.watcher.stdout], [], [], timeout)
        self.assertTrue(ready, "the watcher took no registration")
        # Unbuffered, a line at a time: a buffered reader would take the lines after it too,
        # where select() no longer sees them.
        return self.watcher.stdout.readline().decode().strip()

    def call(self, destination, path, interface, method, arguments="None"):
        result = subprocess.run([gi_python(), "-W", "ignore", "-c", CALL, destination, path,
                                 interface, method, arguments], env=self.bus.env(), text=True,
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=60)
        self.assertEqual(result.returncode, 0, result.stderr)
        return json.loads(result.stdout)

    def item(self, name, prop):
        return self.call(name, "/StatusNotifierItem", "org.freedesktop.DBus.Properties",
                         "Get", "GLib.Variant('(ss)', ('org.kde.StatusNotifierItem', %r))"
                         % prop)[0]

    def on_bus(self, name):
        return self.call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                         "NameHasOwner", "GLib.Variant('(s)', (%r,))" % name)[0]

    def report(self, name, timeout=30, after=0):
        value = self.fixture.wait_report(name, timeout, after)
        self.assertIsNotNone(value, "no report %r; got %r" % (name, self.fixture.reports))
        return json.loads(value)

    def start_readable(self):
        """The program with its widgets readable over AT-SPI, showing SMALL_PAGE."""
        self.fixture.page("/", page_with(SMALL_PAGE))
        self.program = self.start(extra_env=self.bus.program_env())
        return self.program

    def shown_menu_item(self, label):
        """The item `label` of a menu the program shows on the screen."""
        def find():
            tree = self.bus.tree(self.program.process.pid)
            shown = [node for node in find_nodes(tree, "menu item", label) if on_screen(node)]
            return shown[0] if shown else None
        return self.wait_until(find, timeout=30, message="no menu with %r opened" % label)

    def click(self, x, y, button=1):
        self.display.xdotool("mousemove", str(x), str(y), "click", str(button))

    def pick(self, label):
        x, y, width, height = self.shown_menu_item(label)["extents"]
        self.click(x + width // 2, y + height // 2)



class TrayTest(TrayBase):
    """With a StatusNotifierWatcher on the bus from the start."""

    def setUp(self):
        super().setUp()
        self.start_watcher()

    def test_a_page_shows_uses_changes_and_loses_its_tray_icons(self):
        steps = set()
        self.fixture.handler("/__step", lambda request: (
            200, {}, "go" if parse_qs(urlsplit(request.path).query)["name"][0] in steps
            else "wait"))
        self.fixture.page("/", page_with("var RGBA = %s;\n" % json.dumps(RGBA) + PAGE))
        program = self.start()

        made = self.report("made")
        self.assertEqual(made["icon"]["id"], "corvel-tray")
        self.assertEqual(made["second"]["id"], "second")
        # Each icon is a name of its own on the bus, registered with the watcher.
        names = {self.watcher_line(), self.watcher_line()}
        for name in names:
            self.assertRegex(name, r"^org\.kde\.StatusNotifierItem-%d-" % program.process.pid)
        by_title = {self.item(name, "Title"): name for name in names}
        self.assertEqual(set(by_title), {"Corvel", "Second"})
        name, second = by_title["Corvel"], by_title["Second"]

        # The icon as the panel reads it: its title, tooltip, pixels and status.
        self.assertEqual(self.item(name, "ToolTip"), ["", [], "Corvel is running", ""])
        self.assertEqual(self.item(name, "IconPixmap"), [[2, 1, ARGB]])
        self.assertEqual(self.item(name, "Status"), "Active")
        menu_path = self.item(name, "Menu")
        # Its menu: a text item and a check item with its mark on.
        _, layout = self.call(name, menu_path, "com.canonical.dbusmenu", "GetLayout",
                              "GLib.Variant('(iias)', (0, -1, []))")
        entries = [(child[1].get("label"), child[1].get("toggle-type"),
                    child[1].get("toggle-state")) for child in layout[2]]
        self.assertEqual(entries, [("Open Corvel", None, None), ("Mute", "checkmark", 1)])

        # A left click on the icon, and a pick of the text item, reach the page.
        self.call(name, "/StatusNotifierItem", "org.kde.StatusNotifierItem", "Activate",
                  "GLib.Variant('(ii)', (40, 30))")
        click = self.report("tray-event")
        self.assertEqual({key: click.get(key) for key in ("id", "rid", "type", "button")},
                         {"id": "corvel-tray", "rid": made["icon"]["rid"], "type": "Click",
                          "button": "Left"})
        self.assertEqual(click["position"], {"x": 40, "y": 30})
        self.call(name, menu_path, "com.canonical.dbusmenu", "Event",
                  "GLib.Variant('(isvu)', (%d, 'clicked', GLib.Variant('s', ''), 0))"
                  % layout[2][0][0])
        self.assertEqual(self.report("menu-event"), {"id": "open"})

        # The page changes the title and hides the icon.
        steps.add("change")
        self.assertEqual(self.report("changed"), {"changed": True})
        self.assertEqual(self.item(name, "Title"), "Corvel (1)")
        self.assertEqual(self.item(name, "Status"), "Passive")

        # remove_by_id takes the second icon off the bus; the first stays.
        steps.add("remove")
        self.assertEqual(self.report("removed"), {"value": None})
        self.wait_until(lambda: not self.on_bus(second), message="the removed icon stayed")
        self.assertTrue(self.on_bus(name))

        # The page reloads: the icon it made goes with the document.
        steps.add("reload")
        self.assertEqual(self.report("second-load"), {"second": True})
        self.wait_until(lambda: not self.on_bus(name),
                        message="the icon stayed on the bus after the page reloaded")

    def test_context_menu_shows_the_icon_menu_where_the_panel_asks(self):
        program = self.start_readable()
        self.assertIn("rid", self.report("made"))
        name = self.watcher_line()
        self.assertRegex(name, r"^org\.kde\.StatusNotifierItem-%d-" % program.process.pid)
        self.assertTrue(self.item(name, "ItemIsMenu"))

        # swaybar asks for the menu with ContextMenu, at the pointer on the screen.
        self.call(name, "/StatusNotifierItem", "org.kde.StatusNotifierItem", "ContextMenu",
                  "GLib.Variant('(ii)', (700, 400))")
        x, y, _, _ = self.shown_menu_item("Open Corvel")["extents"]
        self.assertTrue(700 <= x < 760 and 400 <= y < 460, (x, y))
        click = self.report("tray-event")
        self.assertEqual((click["type"], click["button"], click["position"]),
                         ("Click", "Right", {"x": 700, "y": 400}))
        self.pick("Quit Corvel")
        self.assertEqual(self.report("menu-event"), {"id": "quit"})

        # A host that calls Activate although the icon is a menu gets the menu as well: the page
        # left showMenuOnLeftClick at its default.
        events = len(self.fixture.reports)
        self.call(name, "/StatusNotifierItem", "org.kde.StatusNotifierItem", "Activate",
                  "GLib.Variant('(ii)', (700, 400))")
        self.pick("Open Corvel")
        self.assertEqual(self.report("menu-event", after=events), {"id": "open"})
        self.assertEqual(self.report("tray-event", after=events)["button"], "Left")


class TrayWithoutWatcherTest(TrayBase):
    """With no StatusNotifierWatcher on the bus, until the test starts one."""

    def start_tray(self):
        """trayer, an XEmbed system tray, in a strip along the screen's top right; its X id."""
        tray = subprocess.Popen(["trayer", "--edge", "top", "--align", "right", "--widthtype",
                                 "pixel", "--width", "200", "--heighttype", "pixel", "--height",
                                 "32"], env=self.display.env(),
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.addCleanup(lambda: (tray.terminate(), tray.wait(10)))
        return self.wait_until(lambda: self.display.xdotool(
            "search", "--onlyvisible", "--pid", str(tray.pid), "--name", "^panel$",
            check=False).split(), message="trayer showed no panel")[0]

    def red_pixels(self, window):
        """The red pixels of `window` as [x, y] on the screen."""
        result = subprocess.run([gi_python(), "-W", "ignore", "-c", RED_PIXELS, window],
                                env=self.display.env(), text=True, stdout=subprocess.PIPE,
                                stderr=subprocess.PIPE, timeout=60)
        self.assertEqual(result.returncode, 0, result.stderr)
        return json.loads(result.stdout)

    def test_with_no_panel_tray_new_is_refused(self):
        self.start_readable()
        self.assertEqual(self.report("made"), {"error": "this shell cannot show tray icons"})

    def test_an_xembed_tray_shows_the_icon_until_a_watcher_appears(self):
        panel = self.start_tray()
        program = self.start_readable()
        self.assertEqual(self.report("made")["id"], "corvel-tray")
        red = self.wait_until(lambda: self.red_pixels(panel), timeout=30,
                              message="the icon did not appear in the tray")

        # A right click on the icon reaches the page and opens the icon's menu.
        x = sum(p[0] for p in red) // len(red)
        y = sum(p[1] for p in red) // len(red)
        self.click(x, y, 3)
        self.pick("Open Corvel")
        self.assertEqual(self.report("menu-event"), {"id": "open"})
        clicks = [(event["type"], event["button"], event["buttonState"])
                  for event in map(json.loads, self.fixture.report_values("tray-event"))]
        self.assertEqual(clicks, [("Click", "Right", "Down"), ("Click", "Right", "Up")])

        # A panel with a watcher starts: the icon registers with it and leaves the XEmbed tray.
        self.start_watcher()
        self.assertRegex(self.watcher_line(),
                         r"^org\.kde\.StatusNotifierItem-%d-" % program.process.pid)
        self.wait_until(lambda: not self.red_pixels(panel), timeout=30,
                        message="the icon stayed in the XEmbed tray")
        # That panel quits: the icon is back in the XEmbed tray.
        self.stop_watcher()
        self.wait_until(lambda: self.red_pixels(panel), timeout=30,
                        message="the icon did not come back to the XEmbed tray")


# sway refuses to run as root: it runs as nobody, on a bus that lets both users in.
NOBODY = ["setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"]
SWAY_CONFIG = "xwayland disable\nbar {\n  position top\n  tray_output *\n}\n"
BUS_CONFIG = """<busconfig>
  <type>session</type>
  <listen>unix:tmpdir=/tmp</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow user="*"/>
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
"""


class SwaybarTest(EngineTest):
    """On Wayland: sway on its headless backend, its bar (swaybar, a real StatusNotifier host and
    watcher) along the top. Nothing can click there (the headless backend has no input devices):
    the test calls what swaybar calls for a click."""

    def setUp(self):
        super().setUp()
        folder = tempfile.mkdtemp(prefix="corvel-sway-")
        self.addCleanup(shutil.rmtree, folder, True)
        runtime = os.path.join(folder, "run")
        os.mkdir(runtime, 0o700)
        for made in (folder, runtime):
            os.chown(made, 65534, 65534)
        with open(os.path.join(folder, "sway"), "w") as file:
            file.write(SWAY_CONFIG)
        with open(os.path.join(folder, "bus"), "w") as file:
            file.write(BUS_CONFIG)
        self.env = {"PATH": os.environ["PATH"], "XDG_RUNTIME_DIR": runtime}
        bus = subprocess.run(["dbus-daemon", "--config-file", os.path.join(folder, "bus"),
                              "--fork", "--print-address=1", "--print-pid=1"], env=self.env,
                             text=True, stdout=subprocess.PIPE, check=True, timeout=30)
        address, pid = bus.stdout.split()
        self.addCleanup(os.kill, int(pid), signal.SIGTERM)
        self.env["DBUS_SESSION_BUS_ADDRESS"] = address
        sway = subprocess.Popen(NOBODY + ["sway", "-c", os.path.join(folder, "sway")],
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                env=dict(self.env, HOME=folder, WLR_BACKENDS="headless",
                                         WLR_RENDERER="pixman", WLR_LIBINPUT_NO_DEVICES="1"))
        self.addCleanup(lambda: (sway.terminate(), sway.wait(10)))
        self.env["WAYLAND_DISPLAY"] = self.wait_until(
            lambda: [name for name in os.listdir(runtime) if re.fullmatch(r"wayland-\d+", name)],
            message="sway made no Wayland socket")[0]
        self.wait_until(lambda: self.call("org.freedesktop.DBus", "/org/freedesktop/DBus",
                                          "org.freedesktop.DBus", "NameHasOwner",
                                          "GLib.Variant('(s)', ('org.kde.StatusNotifierWatcher',))"
                                          )[0], timeout=30,
                        message="swaybar's watcher is not on the bus")

    def call(self, destination, path, interface, method, arguments="None"):
        result = subprocess.run([gi_python(), "-W", "ignore", "-c", CALL, destination, path,
                                 interface, method, arguments], env=self.env, text=True,
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=60)
        self.assertEqual(result.returncode, 0, result.stderr)
        return json.loads(result.stdout)

    def shot(self):
        """The screen's rows of RGB bytes."""
        image = subprocess.run(["grim", "-t", "ppm", "-"], env=self.env, check=True,
                               stdout=subprocess.PIPE, timeout=30).stdout
        header = re.match(rb"P6\s+(\d+)\s+(\d+)\s+255\s", image)
        width, height = int(header.group(1)), int(header.group(2))
        pixels = image[header.end():]
        return [pixels[y * width * 3:(y + 1) * width * 3] for y in range(height)]

    @staticmethod
    def pixels(rows, top, bottom, left, colour):
        """(x, y) of the pixels of colour(r, g, b) in rows top..bottom from column left on."""
        return [(x, y) for y in range(top, bottom) for x in range(left, len(rows[y]) // 3)
                if colour(*rows[y][3 * x:3 * x + 3])]

    def test_swaybar_shows_the_icon_and_context_menu_opens_the_menu(self):
        self.fixture.page("/", page_with(SMALL_PAGE))
        self.start(extra_env={key: self.env[key] for key in (
            "DBUS_SESSION_BUS_ADDRESS", "XDG_RUNTIME_DIR", "WAYLAND_DISPLAY")} | {
            "GDK_BACKEND": "wayland"})
        made = self.fixture.wait_report("made", 30)
        self.assertEqual(json.loads(made)["id"], "corvel-tray", made)

        def red(r, g, b):
            return r > 200 and g < 60 and b < 60

        # The bar draws the icon's pixels.
        icon = self.wait_until(lambda: self.pixels(self.shot(), 0, 20, 0, red), timeout=30,
                               message="swaybar did not show the icon")
        names = self.call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                          "ListNames")[0]
        name = [listed for listed in names if listed.startswith("org.kde.StatusNotifierItem-")][0]

        # A click on it makes swaybar call ContextMenu: the menu opens below the bar, at its
        # right, where the page showed nothing dark before.
        def dark(r, g, b):
            return max(r, g, b) < 100

        rows = self.shot()
        below = (50, 250, len(rows[0]) // 6)
        before = len(self.pixels(rows, *below, dark))
        self.call(name, "/StatusNotifierItem", "org.kde.StatusNotifierItem", "ContextMenu",
                  "GLib.Variant('(ii)', (%d, %d))" % icon[0])
        self.wait_until(lambda: len(self.pixels(self.shot(), *below, dark)) > before + 50,
                        timeout=30, message="the menu did not open")
        click = json.loads(self.fixture.wait_report("tray-event", 30))
        self.assertEqual((click["button"], click["position"]),
                         ("Right", {"x": icon[0][0], "y": icon[0][1]}))


if __name__ == "__main__":
    unittest.main()
