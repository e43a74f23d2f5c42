"""Downloads in the real engine: links and navigations that download save into the user's download
folder under the server's name made safe, never over an existing file; the window shows a line per
download above the page (read through the accessibility tree); the page stays the same document."""

import json
import os
import select
import subprocess
import time
import unittest
from urllib.parse import quote

from harness import EngineTest, find_nodes, gi_python, on_screen
from server import page_with

# The desktop's file manager, reduced to the call "Show in folder" makes of it: prints the items
# of each ShowItems call as a JSON line ("ready" first, once it owns its name).
FILE_MANAGER = r"""
import json
from gi.repository import Gio, GLib
XML = ('<node><interface name="org.freedesktop.FileManager1"><method name="ShowItems">'
       '<arg type="as" direction="in"/><arg type="s" direction="in"/></method></interface></node>')
bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
def called(connection, sender, path, interface, method, parameters, invocation):
    print(json.dumps(parameters.unpack()[0]), flush=True)
    invocation.return_value(None)
bus.register_object('/org/freedesktop/FileManager1',
                    Gio.DBusNodeInfo.new_for_xml(XML).interfaces[0], called, None, None)
Gio.bus_own_name_on_connection(bus, 'org.freedesktop.FileManager1', 0,
                               lambda connection, name: print('"ready"', flush=True), None)
GLib.MainLoop().run()
"""

PDF = b"%PDF-1.4 estimate " + bytes(range(256)) * 40
DRAWING = bytes(reversed(range(256))) * 8

# What each link serves and where it must land: (link text, how the page makes it, file, bytes).
LINKS = [
    ("estimate", "<a id='estimate' href='/estimate'>e</a>", "estimate.pdf", PDF),
    ("estimate again", "<a id='estimate-again' href='/estimate'>e</a>", "estimate (1).pdf", PDF),
    ("octet stream", "<a id='drawing' href='/files/drawing.dwg'>d</a>", "drawing.dwg", DRAWING),
    ("traversal", "<a id='evil' href='/evil'>x</a>", "bashrc", b"not a dot file"),
    ("data url", "<a id='data' download='notes.txt' href='data:text/plain,site%20notes'>n</a>",
     "notes.txt", b"site notes"),
    ("blob url", "<a id='blob' download='takeoff.csv'>b</a>", "takeoff.csv", b"pipe,12\nduct,3\n"),
    # Cut short by the server: the line says why, and nothing is left of it in the folder.
    ("cut short", "<a id='cut' href='/cut'>c</a>", None, None),
]

PAGE = r"""
var id = String(Math.random());
document.getElementById('blob').href =
  URL.createObjectURL(new Blob(['pipe,12\nduct,3\n'], {type: 'text/csv'}));
var ids = %s;
function waitForTest() {
  return fetch('/__step').then(function (answer) { return answer.text(); }).then(function (text) {
    if (text === 'go') return null;
    return new Promise(function (resolve) { setTimeout(resolve, 100); }).then(waitForTest);
  });
}
function next(i) {
  if (i === ids.length) {
    // Asked once every file is there: the same document answers, with the image it made.
    waitForTest().then(function () {
      return window.__corvelShell.invoke('plugin:image|size', {rid: image});
    }).then(function (size) { report('still', {id: id, image: size}); },
            function (error) { report('still', {id: id, image: String(error)}); });
    return;
  }
  document.getElementById(ids[i]).click();
  setTimeout(function () { next(i + 1); }, 700);
}
// What the page makes belongs to its document, which downloads leave in place.
var image;
window.__corvelShell.invoke('plugin:image|new', {rgba: [1, 2, 3, 4], width: 1, height: 1})
  .then(function (rid) {
    image = rid;
    // A navigation stops the document's loads in flight: the report goes first.
    return report('loaded', id);
  }).then(function () { next(0); });
"""


# Lines the download list shows at once.
VISIBLE_LINES = 3


def download_lines(tree):
    """The lines of the download list, newest first: how each ended as its icon says it ("Saved",
    "Error", "Warning"; the icon's own name while running), its labels (name, status), the buttons
    shown, and whether the line is in the list's view (the others are scrolled out of it)."""
    found = []
    for view in find_nodes(tree, "viewport"):
        vx, vy, vwidth, vheight = view["extents"] or (0, 0, 0, 0)
        for node in find_nodes(view):
            children = node["children"]
            icons = [child for child in children if child["role"] == "icon"]
            labels = [child["name"] for child in children if child["role"] == "label"]
            if not (len(icons) == 1 and len(labels) == 2
                    and any(child["role"] == "push button" for child in children)):
                continue
            x, y, width, height = node["extents"]
            found.append({"said": icons[0]["name"], "labels": labels,
                          "buttons": [child["name"] for child in children
                                      if child["role"] == "push button" and on_screen(child)],
                          "shown": on_screen(node) and vy <= y and y + height <= vy + vheight})
    return found


class DownloadTest(EngineTest):

    def setUp(self):
        super().setUp()
        # The user's download folder as the desktop names it (xdg-user-dirs), under the test's home.
        self.folder = os.path.join(self.home, "Saved files")
        config = os.path.join(self.home, "config")
        os.makedirs(config)
        with open(os.path.join(config, "user-dirs.dirs"), "w") as dirs:
            dirs.write('XDG_DOWNLOAD_DIR="$HOME/Saved files"\n')

    def test_downloads_land_with_their_names_and_bytes_and_the_page_stays(self):
        attachment = {"Content-Type": "application/pdf",
                      "Content-Disposition": 'attachment; filename="estimate.pdf"'}
        self.fixture.page("/estimate", PDF, headers=attachment)
        self.fixture.page("/files/drawing.dwg", DRAWING,
                          headers={"Content-Type": "application/octet-stream"})
        self.fixture.page("/evil", b"not a dot file", headers={
            "Content-Type": "text/plain",
            "Content-Disposition": 'attachment; filename="../../.bashrc"'})
        ids = [html.split("id='")[1].split("'")[0] for _, html, _, _ in LINKS]
        self.fixture.page("/", page_with(PAGE % json.dumps(ids),
                                         "".join(html for _, html, _, _ in LINKS)))
        landed_all = []
        self.fixture.handler("/__step", lambda request: (200, {}, "go" if landed_all else "wait"))
        program = self.start(extra_env=self.bus.program_env())
        loaded = self.fixture.wait_report("loaded")
        self.assertIsNotNone(loaded)

        self.fixture.page("/cut", b"partial", headers={
            "Content-Type": "application/zip", "Content-Length": "100000", "Connection": "close",
            "Content-Disposition": 'attachment; filename="plans.zip"'})
        expected = {name: content for _, _, name, content in LINKS if name}

        def landed():
            if not os.path.isdir(self.folder):
                return False
            files = {}
            for name in os.listdir(self.folder):
                with open(os.path.join(self.folder, name), "rb") as saved:
                    files[name] = saved.read()
            return files == expected

        deadline = time.monotonic() + 60
        while not landed() and time.monotonic() < deadline:
            time.sleep(0.1)
        if not landed():
            self.fail("the downloads did not land as expected: %r" % sorted(
                os.listdir(self.folder) if os.path.isdir(self.folder) else []))
        # Nothing went anywhere else in the home folder.
        self.assertFalse(os.path.exists(os.path.join(self.home, "Downloads")))
        self.assertFalse(os.path.exists(os.path.join(self.home, ".bashrc")))

        # Each download has its line in the list above the page, the newest first, with its saved
        # name and what it offers; the list shows a few lines at once.
        seen = []

        def all_lines():
            found = download_lines(self.bus.tree(program.process.pid))
            seen[:] = found
            said = [line["said"] for line in found]
            if said.count("Saved") == len(expected) and said.count("Error") == 1:
                return found
            return None

        try:
            found = self.wait_until(all_lines, timeout=60)
        except AssertionError:
            self.fail("the window shows no download lines as expected: %r" % (seen,))
        # The cut-short download left nothing behind.
        self.assertTrue(landed(), sorted(os.listdir(self.folder)))
        self.assertEqual({line["labels"][0] for line in found}, set(expected) | {"plans.zip"})
        self.assertEqual(found[0]["labels"][0], "plans.zip")
        self.assertTrue(found[0]["labels"][1].startswith("Failed: "), found[0])
        self.assertEqual(found[0]["buttons"], [])
        shown = [line for line in found if line["shown"]]
        self.assertEqual(len(shown), VISIBLE_LINES, found)
        for line in shown[1:]:
            self.assertEqual(line["said"], "Saved")
            self.assertTrue(line["labels"][1].startswith("Saved, "), line)
            self.assertEqual(sorted(line["buttons"]), ["Open", "Show in folder"])

        # "Show in folder" of one line asks the file manager to show that file.
        manager = subprocess.Popen([gi_python(), "-W", "ignore", "-c", FILE_MANAGER],
                                   env=self.bus.env(), stdout=subprocess.PIPE,
                                   stderr=subprocess.DEVNULL, bufsize=0)
        self.addCleanup(manager.wait, 10)
        self.addCleanup(manager.terminate)
        self.addCleanup(manager.stdout.close)

        def manager_heard():
            ready, _, _ = select.select([manager.stdout], [], [], 30)
            self.assertTrue(ready, "the file manager heard nothing")
            return json.loads(manager.stdout.readline().decode())

        self.assertEqual(manager_heard(), "ready")
        tree = self.bus.tree(program.process.pid)
        line = [node for node in find_nodes(tree)
                if [label["name"] for label in find_nodes(node, "label")][:1] == ["notes.txt"]
                and len(find_nodes(node, "push button", "Show in folder")) == 1][-1]
        button = find_nodes(line, "push button", "Show in folder")[0]
        self.assertTrue(on_screen(button))
        x, y, width, height = button["extents"]
        self.display.xdotool("mousemove", str(x + width // 2), str(y + height // 2), "click", "1")
        self.assertEqual(manager_heard(),
                         ["file://" + quote(os.path.join(self.folder, "notes.txt"))])

        landed_all.append(True)
        # The page is the one document that started the downloads, and no error page came.
        self.assertEqual(json.loads(self.fixture.wait_report("still")),
                         {"id": loaded, "image": {"width": 1, "height": 1}})
        self.assertEqual(self.fixture.report_values("loaded"), [loaded])
        self.assertNotIn("load-failed", program.stdout())


if __name__ == "__main__":
    unittest.main()
