"""Menus and images made by the page, in the real engine: a page's menu bar used with a real click
and with its shortcut, images decoded by the real decoder (and a decompression bomb refused), and
the program's Help menu back once the page reloads."""

import json
import struct
import subprocess
import zlib

from harness import find_nodes, gi_python, on_screen
from server import page_with
from test_menu import MenuTest


def png(width, height, rows=None):
    """A PNG file of straight RGBA rows (bytes); with rows=None a header claiming the size and a
    small stream of data that is far too short for it."""
    def chunk(kind, data):
        return (struct.pack(">I", len(data)) + kind + data
                + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF))
    header = struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)
    raw = b"".join(b"\x00" + row for row in rows) if rows is not None else b"\x00" * 4096
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(raw))
            + chunk(b"IEND", b""))


def ico(*sides):
    """An ICO file holding a square image of each side (32-bit BMP entries), pixel (x, y) of the
    image of side n being (n, x, y, 255)."""
    images = []
    for side in sides:
        header = struct.pack("<IiiHHIIiiII", 40, side, side * 2, 1, 32, 0, 0, 0, 0, 0, 0)
        rows = [b"".join(bytes([y, x, side, 255]) for x in range(side))  # BGRA
                for y in reversed(range(side))]
        mask = b"\x00" * (((side + 31) // 32) * 4 * side)
        images.append(header + b"".join(rows) + mask)
    offset = 6 + 16 * len(sides)
    entries = b""
    for side, image in zip(sides, images):
        entries += struct.pack("<BBBBHHII", side % 256, side % 256, 0, 0, 1, 32, len(image), offset)
        offset += len(image)
    return struct.pack("<HHH", 0, 1, len(sides)) + entries + b"".join(images)


def jpeg(width, height, rgb):
    """A JPEG file of one colour, written by gdk-pixbuf in a process of its own."""
    script = ("import sys, gi; gi.require_version('GdkPixbuf', '2.0');"
              "from gi.repository import GdkPixbuf, GLib;"
              "w, h = %d, %d; data = bytes(%r) * (w * h);"
              "p = GdkPixbuf.Pixbuf.new_from_bytes(GLib.Bytes.new(data), GdkPixbuf.Colorspace.RGB,"
              " False, 8, w, h, w * 3);"
              "ok, out = p.save_to_bufferv('jpeg', ['quality'], ['100']);"
              "sys.stdout.buffer.write(out)" % (width, height, list(rgb)))
    return subprocess.run([gi_python(), "-c", script], check=True, stdout=subprocess.PIPE,
                          timeout=30).stdout


PIXELS = [bytes([255, 0, 0, 255, 0, 255, 0, 128]), bytes([0, 0, 255, 0, 10, 20, 30, 255])]

# Builds the menu on the first load, installs it, and reloads once it heard a click and a
# shortcut; on the second load it reports that it runs again and makes nothing.
PAGE = """
var shell = window.__corvelShell;
function invoke(command, args) { return shell.invoke(command, args); }
function failure(error) { return {error: String(error)}; }
if (sessionStorage.getItem('loaded')) {
  report('second-load', 'yes');
} else {
  sessionStorage.setItem('loaded', '1');
  var heard = [];
  shell.listen('shell://menu-event', function (event) {
    heard.push(event.payload.id);
    invoke('plugin:menu|is_checked', {rid: BOLD.rid}).then(function (checked) {
      report('menu', {id: event.payload.id, boldChecked: checked});
      if (heard.length === 2) setTimeout(function () { location.reload(); }, 200);
    });
  }).then(function () {
    return invoke('plugin:menu|new', {kind: 'Check', options: {id: 'bold', text: 'Bold',
                                                                 accelerator: 'Ctrl+B'}});
  }).then(function (bold) {
    BOLD = bold;
    return invoke('plugin:menu|new', {kind: 'Menu', options: {items: [
      {kind: 'Submenu', text: 'Page', items: [
        bold.rid,
        {kind: 'Predefined', item: 'Separator'},
        {kind: 'MenuItem', id: 'save', text: 'Save all', accelerator: 'CmdOrCtrl+Shift+S'}]}]}});
  }).then(function (menu) {
    return invoke('plugin:menu|set_as_window_menu', {rid: menu.rid});
  }).then(function (previous) {
    report('installed', {previous: previous});
  }, function (error) { report('installed', failure(error)); });

  var image = invoke('plugin:image|from_bytes', {bytes: IMAGE});
  Promise.all([image.then(function (rid) { return invoke('plugin:image|size', {rid: rid}); }),
               image.then(function (rid) { return invoke('plugin:image|rgba', {rid: rid}); })])
    .then(function (read) { report('image', {size: read[0], rgba: read[1]}); },
          function (error) { report('image', failure(error)); });
  [['jpeg', JPEG], ['ico', ICO], ['text', [60, 104, 116, 109, 108, 62]]].forEach(function (file) {
    var made = invoke('plugin:image|from_bytes', {bytes: file[1]});
    Promise.all([made.then(function (rid) { return invoke('plugin:image|size', {rid: rid}); }),
                 made.then(function (rid) { return invoke('plugin:image|rgba', {rid: rid}); })])
      .then(function (read) { report(file[0], {size: read[0], first: read[1].slice(0, 4),
                                               last: read[1].slice(-4)}); },
            function (error) { report(file[0], failure(error)); });
  });
  invoke('plugin:image|from_bytes', {bytes: BOMB}).then(
    function (rid) { report('bomb', {rid: rid}); },
    function (error) { report('bomb', failure(error)); });
}
"""


class PageMenuTest(MenuTest):

    def report(self, name, timeout=30):
        value = self.fixture.wait_report(name, timeout)
        self.assertIsNotNone(value, "no report %r; got %r" % (name, self.fixture.reports))
        return json.loads(value)

    def pick(self, role, label):
        """Opens the first menu of the bar with a click and clicks its entry `label`."""
        menu = self.wait_tree(self.menu_bar, message="no menu bar")["children"][0]
        self.click(menu)
        shown = self.wait_tree(
            lambda tree: [node for node in find_nodes(tree, role, label) if on_screen(node)],
            message="the menu did not open")
        self.click(shown[0])

    def bar_entries(self, tree):
        bar = self.menu_bar(tree)
        return [child["name"] for child in bar["children"]] if bar else None

    def test_a_page_menu_is_used_by_click_and_shortcut_and_goes_with_the_page(self):
        script = ("var BOLD; var IMAGE = %s; var BOMB = %s; var JPEG = %s; var ICO = %s;\n"
                  % (json.dumps(list(png(2, 2, PIXELS))), json.dumps(list(png(100000, 100000))),
                     json.dumps(list(jpeg(3, 2, (200, 100, 50)))), json.dumps(list(ico(16, 32))))
                  + PAGE)
        self.fixture.page("/", page_with(script))
        program = self.start_readable()

        self.assertEqual(self.report("installed"), {"previous": None})
        # The page's menu stands in the menu bar in place of the program's Help menu.
        self.wait_tree(lambda tree: self.bar_entries(tree) == ["Page"],
                       message="the page's menu is not the menu bar")
        page_menu = self.menu_bar(self.tree())["children"][0]
        entries = [(child["role"], child["name"], child["keys"]) for child in page_menu["children"]]
        self.assertEqual([entry[:2] for entry in entries],
                         [("check menu item", "Bold"), ("separator", ""),
                          ("menu item", "Save all")])
        # The shortcuts are shown beside their items.
        self.assertEqual(entries[0][2], [";;<Primary>b"])
        self.assertEqual(entries[2][2], [";;<Primary><Shift>s"])

        # A real click on the check item: the page hears its id, and the mark has turned.
        self.pick("check menu item", "Bold")
        self.assertEqual(self.report("menu"), {"id": "bold", "boldChecked": True})
        # The shortcut of the other item, pressed in the window.
        self.display.xdotool("windowfocus", "--sync", program.window())
        self.display.xdotool("key", "--clearmodifiers", "ctrl+shift+s")
        self.assertEqual(self.fixture.wait_for(
            lambda: len(self.fixture.report_values("menu")) == 2), True)
        self.assertEqual(json.loads(self.fixture.report_values("menu")[1]),
                         {"id": "save", "boldChecked": True})

        # The real decoder read the PNG back as straight RGBA, and refused the bomb by its header.
        self.assertEqual(self.report("image"),
                         {"size": {"width": 2, "height": 2}, "rgba": list(b"".join(PIXELS))})
        # A JPEG has no alpha: it reads as opaque. An ICO gives its largest image.
        read = self.report("jpeg")
        self.assertEqual(read["size"], {"width": 3, "height": 2})
        for pixel in (read["first"], read["last"]):
            self.assertEqual(pixel[3], 255)
            for got, wanted in zip(pixel[:3], (200, 100, 50)):
                self.assertLessEqual(abs(got - wanted), 4, read)
        self.assertEqual(self.report("ico"), {"size": {"width": 32, "height": 32},
                                              "first": [32, 0, 0, 255], "last": [32, 31, 31, 255]})
        self.assertEqual(self.report("text"),
                         {"error": "cannot read the image: it is not a PNG, JPEG or ICO image"})
        bomb = self.report("bomb")
        self.assertIn("error", bomb)
        self.assertIn("100000 x 100000 pixels is over the limit", bomb["error"])

        # The page reloaded: its menu went with it, and the program's Help menu is back.
        self.assertEqual(self.fixture.wait_report("second-load", 30), "yes")
        self.wait_tree(lambda tree: self.bar_entries(tree) == ["Help"],
                       message="the program's menu did not come back after the reload")
        help_menu = self.menu_bar(self.tree())["children"][0]
        self.assertEqual(len([node for node in find_nodes(help_menu, "menu item")]), 3)
        self.assertTrue(any(on_screen(child) for child in self.menu_bar(self.tree())["children"]))

    def test_a_context_menu_pops_up_where_asked_and_its_pick_reaches_the_page(self):
        self.fixture.page("/", page_with("""
        var shell = window.__corvelShell;
        shell.listen('shell://menu-event', function (event) { report('picked', event.payload); })
          .then(function () {
            return shell.invoke('plugin:menu|new', {kind: 'Menu', options: {items: [
              {kind: 'MenuItem', id: 'copy', text: 'Copy here'},
              {kind: 'MenuItem', id: 'off', text: 'Not now', enabled: false}]}});
          }).then(function (menu) {
            return shell.invoke('plugin:menu|popup', {rid: menu.rid, at: {x: 300, y: 200}});
          }).then(function (value) { report('shown', {value: value}); },
                  function (error) { report('shown', {error: String(error)}); });
        """))
        program = self.start_readable()
        self.assertEqual(self.report("shown"), {"value": None})
        entries = self.wait_tree(
            lambda tree: [node for node in find_nodes(tree, "menu item") if on_screen(node)
                          and node["name"] in ("Copy here", "Not now")],
            message="the context menu did not open")
        self.assertEqual([node["name"] for node in entries], ["Copy here", "Not now"])
        # Where the page asked: its top-left corner at (300, 200) in the window.
        x, y, _, _ = program.geometry()
        left, top = entries[0]["extents"][:2]
        self.assertGreaterEqual(left, x + 300)
        self.assertLess(left, x + 300 + 40)
        self.assertGreaterEqual(top, y + 200)
        self.assertLess(top, y + 200 + 40)
        self.click(entries[0])
        self.assertEqual(self.report("picked"), {"id": "copy"})


if __name__ == "__main__":
    import unittest
    unittest.main()
