"""Downloads in the real engine: links and navigations that download save into the user's download
folder under the server's name made safe, never over an existing file; the window shows a line per
download above the page (read through the accessibility tree); the page stays the same document."""

import base64
import hashlib
import json
import os
import select
import subprocess
import time
import unittest
from urllib.parse import quote

from harness import EngineTest, find_nodes, gi_python, on_screen
from server import chunked_body, page_with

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
        _, top, _, view_height = view["extents"] or (0, 0, 0, 0)
        for node in find_nodes(view):
            children = node["children"]
            icons = [child for child in children if child["role"] == "icon"]
            labels = [child["name"] for child in children if child["role"] == "label"]
            if not (len(icons) == 1 and len(labels) == 2
                    and any(child["role"] == "push button" for child in children)):
                continue
            _, y, _, height = node["extents"]
            found.append({"said": icons[0]["name"], "labels": labels,
                          "buttons": [child["name"] for child in children
                                      if child["role"] == "push button" and on_screen(child)],
                          "shown": (on_screen(node) and top <= y
                                    and y + height <= top + view_height)})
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
                try:
                    with open(os.path.join(self.folder, name), "rb") as saved:
                        files[name] = saved.read()
                except FileNotFoundError:
                    return False  # a file the engine writes on the way (GLib's .goutputstream-*)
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

    # -- a hostile or broken server ---------------------------------------------------------------

    def start_downloads(self, paths):
        """Starts the program on a page that clicks a link to each of `paths`, one after another."""
        links = "".join("<a id='l%d' href='%s'>%d</a>" % (i, path, i)
                        for i, path in enumerate(paths))
        self.fixture.page("/", page_with("""
            report('loaded', '1').then(function () {
              var i = 0;
              (function next() {
                if (i === %d) return;
                document.getElementById('l' + i++).click();
                setTimeout(next, 400);
              })();
            });""" % len(paths), links))
        program = self.start(extra_env=self.bus.program_env())
        self.assertIsNotNone(self.fixture.wait_report("loaded"))
        return program

    def wait_for_lines(self, program, done):
        """The download lines once `done(lines)` holds."""
        seen = []

        def lines():
            seen[:] = download_lines(self.bus.tree(program.process.pid))
            return done(seen)

        try:
            self.wait_until(lines, timeout=60)
        except AssertionError:
            self.fail("the download lines are not as expected: %r" % (seen,))
        return seen

    def files(self):
        found = {}
        for name in os.listdir(self.folder):
            path = os.path.join(self.folder, name)
            try:
                if os.path.islink(path):
                    found[name] = ("link", os.readlink(path))
                else:
                    with open(path, "rb") as saved:
                        found[name] = saved.read()
            except FileNotFoundError:
                pass  # a file the engine writes on the way (GLib's .goutputstream-*)
        return found

    def test_names_the_engine_cannot_write_and_names_already_taken_by_files_or_links(self):
        os.makedirs(self.folder)
        # Under the names the engine would write first: a file of the user's, and a link out.
        with open(os.path.join(self.folder, "plans.pdf.wkdownload"), "wb") as mine:
            mine.write(b"mine")
        outside = os.path.join(self.home, "outside.txt")
        with open(outside, "wb") as target:
            target.write(b"outside")
        os.symlink(outside, os.path.join(self.folder, "specs.pdf.wkdownload"))
        # A name the file system takes, but not the engine's temporary name made of it.
        long_name = "ä" * 125 + ".pdf"
        self.assertEqual(len(long_name.encode()), 254)
        def attachment(name):
            return {"Content-Type": "application/octet-stream",
                    "Content-Disposition": "attachment; filename*=UTF-8''" + quote(name)}

        self.fixture.page("/long", b"long named", headers=attachment(long_name))
        self.fixture.page("/plans", b"plans body", headers=attachment("plans.pdf"))
        self.fixture.page("/specs", b"specs body", headers=attachment("specs.pdf"))
        program = self.start_downloads(["/long", "/plans", "/specs"])

        # 243 bytes leave room for ".wkdownload~"; 119 "ä" (no half of one) and ".pdf" are 242.
        shortened = "ä" * 119 + ".pdf"
        expected = {shortened: b"long named", "plans (1).pdf": b"plans body",
                    "plans.pdf.wkdownload": b"mine", "specs (1).pdf": b"specs body",
                    "specs.pdf.wkdownload": ("link", outside)}
        self.wait_for_lines(program, lambda lines: [line["said"] for line in lines]
                            == ["Saved"] * 3)
        self.wait_until(lambda: self.files() == expected, timeout=20,
                        message="the folder holds %r" % sorted(self.files()))
        with open(outside, "rb") as target:
            self.assertEqual(target.read(), b"outside")
        self.assertEqual(set(os.listdir(self.home)) - {"data", "cache"},
                         {"Saved files", "outside.txt", "config"})

    def test_a_body_that_ends_before_its_end_is_not_saved(self):
        def chunked(name, chunks, whole=None, **cut):
            headers = {"Content-Type": "application/octet-stream", "Transfer-Encoding": "chunked",
                       "Connection": "close",
                       "Content-Disposition": 'attachment; filename="%s"' % name}
            if whole is not None:
                digest = base64.b64encode(hashlib.sha256(whole).digest()).decode()
                headers["Repr-Digest"] = "sha-256=:%s:" % digest
            return headers, chunked_body(chunks, **cut)

        routes = {
            # Whole, and proved so by its digest.
            "/whole": chunked("whole.bin", [b"pipe ", b"duct"], whole=b"pipe duct"),
            # Cut between two chunks: only the digest tells.
            "/cut-digest": chunked("cut-digest.bin", [b"pipe ", b"duct "], end=False,
                                   whole=b"pipe duct valve"),
            # Cut inside a chunk.
            "/cut-inside": chunked("cut-inside.bin", [b"pipe ", b"duct"], cut_inside=True),
            # Cut between two chunks with nothing to check it against.
            "/unconfirmed": chunked("unconfirmed.bin", [b"pipe ", b"duct"], end=False),
            # Shorter than its Content-Length.
            "/short": ({"Content-Type": "application/zip", "Content-Length": "100000",
                        "Connection": "close",
                        "Content-Disposition": 'attachment; filename="short.zip"'}, b"partial"),
        }
        for path, (headers, body) in routes.items():
            self.fixture.page(path, body, headers=headers)
        program = self.start_downloads(list(routes))

        lines = self.wait_for_lines(program, lambda lines: len(lines) == len(routes) and all(
            line["said"] in ("Saved", "Error", "Warning") for line in lines))
        said = {line["labels"][0]: (line["said"], line["labels"][1]) for line in lines}
        self.assertEqual(said["whole.bin"], ("Saved", "Saved, 9 bytes"))
        self.assertEqual(said["cut-digest.bin"][0], "Error")
        self.assertIn("digest", said["cut-digest.bin"][1])
        self.assertEqual(said["cut-inside.bin"][0], "Error")
        self.assertEqual(said["short.zip"][0], "Error")
        for name in ("cut-digest.bin", "cut-inside.bin", "short.zip"):
            self.assertTrue(said[name][1].startswith("Failed: "), said[name])
        # Never "Saved" where nothing says it is whole; what came is kept, and said to be so.
        self.assertEqual(said["unconfirmed.bin"][0], "Warning")
        self.assertTrue(said["unconfirmed.bin"][1].startswith("Unconfirmed, 9 bytes"), said)
        self.assertEqual(self.files(), {"whole.bin": b"pipe duct", "unconfirmed.bin": b"pipe duct"})

    def test_a_download_folder_that_cannot_be_made_fails_the_download(self):
        with open(os.path.join(self.home, "config", "user-dirs.dirs"), "w") as dirs:
            dirs.write('XDG_DOWNLOAD_DIR="$HOME/blocked/Saved files"\n')
        with open(os.path.join(self.home, "blocked"), "wb") as blocker:
            blocker.write(b"a file, not a folder")
        self.fixture.page("/estimate", PDF, headers={
            "Content-Type": "application/pdf",
            "Content-Disposition": 'attachment; filename="estimate.pdf"'})
        before = set(os.listdir(self.home))
        program = self.start_downloads(["/estimate"])

        lines = self.wait_for_lines(program, lambda lines: lines and lines[0]["said"] == "Error")
        self.assertEqual(lines[0]["labels"], [
            "estimate.pdf", "Failed: cannot make the download folder %s: Not a directory"
            % os.path.join(self.home, "blocked", "Saved files")])
        self.assertEqual(lines[0]["buttons"], [])
        # Nothing was saved anywhere else: the home folder holds only the profile's folders.
        self.assertEqual(set(os.listdir(self.home)) - before - {"data", "cache"}, set())
        for name in ("Downloads", "estimate.pdf"):
            self.assertFalse(os.path.exists(os.path.join(self.home, name)))

    def test_many_downloads_leave_the_page_its_room(self):
        paths = ["/files/%d" % i for i in range(8)]
        for i, path in enumerate(paths):
            self.fixture.page(path, b"sheet %d" % i, headers={
                "Content-Type": "application/octet-stream",
                "Content-Disposition": 'attachment; filename="sheet-%d.dwg"' % i})
        program = self.start_downloads(paths)

        def page_height():
            pages = find_nodes(self.bus.tree(program.process.pid), "document web")
            return pages[0]["extents"][3] if pages else None

        lines = self.wait_for_lines(program, lambda lines: [line["said"] for line in lines]
                                    == ["Saved"] * len(paths))
        self.assertEqual([line["labels"][0] for line in lines],
                         ["sheet-%d.dwg" % i for i in reversed(range(len(paths)))])
        self.assertEqual([line["shown"] for line in lines],
                         [True] * VISIBLE_LINES + [False] * (len(paths) - VISIBLE_LINES))
        with_list = page_height()
        # "Clear" takes the ended lines away, and the list with them: the page has all the room.
        tree = self.bus.tree(program.process.pid)
        clear = [node for node in find_nodes(tree, "push button", "Clear") if on_screen(node)]
        self.assertEqual(len(clear), 1)
        x, y, width, height = clear[0]["extents"]
        self.display.xdotool("mousemove", str(x + width // 2), str(y + height // 2), "click", "1")
        self.wait_for_lines(program, lambda lines: not lines)
        without = self.wait_until(lambda: page_height() if page_height() > with_list else None)
        # Eight downloads take no more than a few lines' room from the page.
        self.assertLessEqual(without - with_list, 100)

    def test_a_page_printing_in_a_loop_gets_a_few_dialogs_one_at_a_time(self):
        self.fixture.page("/", page_with("""
            report('loaded', '1').then(function () {
              var i = 0;
              (function next() {
                if (i === 60) return report('done', String(i));
                window.print();
                i++;
                setTimeout(next, 100);
              })();
            });""", "<button id='again' onclick=\"window.print(); report('again', '1')\" "
                    "style='position:fixed;left:0;top:0;width:100%;height:100%'>print</button>"))
        program = self.start(extra_env=self.bus.program_env())
        self.assertIsNotNone(self.fixture.wait_report("loaded"))

        def dialogs():
            """The X windows of the print dialogs shown now (each dialog has one of its own)."""
            windows = self.display.xdotool("search", "--onlyvisible", "--pid",
                                           str(program.process.pid), check=False).split()
            return [window for window in windows if self.display.xdotool(
                "getwindowname", window, check=False).strip() == "Print"]

        def cancel(window):
            # With no window manager, the dialog has the keyboard only when given it.
            self.display.xdotool("windowfocus", "--sync", window, check=False)
            self.display.xdotool("key", "Escape", check=False)
            self.wait_until(lambda: window not in dialogs(), message="the print dialog stayed")

        shown = []
        deadline = time.monotonic() + 120
        while not self.fixture.report_values("done") and time.monotonic() < deadline:
            found = dialogs()
            self.assertLessEqual(len(found), 1)
            if found:
                shown.append(found[0])
                cancel(found[0])
            else:
                time.sleep(0.1)
        # The loop ran to its end (for seconds, while each dialog was closed within one); the
        # dialogs that came were three, each after the one before.
        self.assertEqual(self.fixture.report_values("done"), ["60"])
        self.assertEqual(len(set(shown)), len(shown))
        self.assertEqual(len(shown), 3)
        self.assertEqual(dialogs(), [])
        # The user's click in the page lets it print again.
        x, y, width, height = program.geometry()
        self.display.xdotool("mousemove", str(x + width // 2), str(y + height // 2), "click", "1")
        found = self.wait_until(dialogs, timeout=30, message="no dialog after the user's click")
        self.assertEqual(len(found), 1)
        cancel(found[0])
        self.assertEqual(self.fixture.wait_report("again"), "1")


if __name__ == "__main__":
    unittest.main()
