"""The webview's environment: profile folder, settings, new-window requests, file drops and
failed loads, in the real engine."""

import glob
import json
import os
import shutil
import socket
import subprocess
import sys
import tempfile
import time
import unittest

from harness import APP, APP_PORT, SITE_PORT, EngineTest, fixture_server, written

HERE = os.path.dirname(os.path.abspath(__file__))


def gtk_python():
    """A Python that has the GObject bindings (Debian's python3-gi) for the drag source."""
    for candidate in (sys.executable, "/usr/bin/python3"):
        if subprocess.run([candidate, "-c", "import gi"], stdout=subprocess.DEVNULL,
                          stderr=subprocess.DEVNULL).returncode == 0:
            return candidate
    raise AssertionError("no Python with the GObject bindings (python3-gi)")

# A page that tells the fixture who it is (a token drawn per document), how it is shown, and
# which keys and Ctrl+wheel turns reached it; "m" asks it for its measurements.
PROBE = """
var token = Math.random().toString(36).slice(2);
var keys = [], wheels = 0;
function metrics() {
  return {token: token, dpr: window.devicePixelRatio, width: innerWidth, height: innerHeight,
          scale: window.visualViewport ? visualViewport.scale : null, keys: keys,
          wheels: wheels, language: navigator.language, focused: document.hasFocus()};
}
document.addEventListener('keydown', function (e) {
  if (['Control', 'Shift', 'Alt', 'Meta'].indexOf(e.key) >= 0) return;
  keys.push((e.ctrlKey ? 'C-' : '') + (e.shiftKey ? 'S-' : '') + e.key);
  if (e.key === 'm') report('metrics', metrics());
});
addEventListener('wheel', function (e) { if (e.ctrlKey) wheels++; }, {passive: true});
addEventListener('resize', function () { report('resize', metrics()); });
document.addEventListener('pointerdown', function (e) {
  report('press', {id: e.target.id, button: e.button});
});
['dragenter', 'dragover', 'drop', 'dragleave'].forEach(function (name) {
  addEventListener(name, function (e) {
    e.preventDefault();
    var files = e.dataTransfer ? Array.prototype.map.call(e.dataTransfer.files, f => f.name) : [];
    report('page-' + name, files);
  }, true);
});
setInterval(function () { report('alive', token); }, 250);
report('loaded', metrics());
"""


def probe_page(body="", script=""):
    return fixture_server.page_with(PROBE + script, "<style>body{margin:0}</style>" + body)


class EnvironmentTest(EngineTest):

    def report(self, name, after=0, timeout=20):
        value = self.fixture.wait_report(name, timeout=timeout, after=after)
        self.assertIsNotNone(value, "the page never reported " + name)
        return json.loads(value)

    def mark(self):
        return len(self.fixture.reports)

    def shell_lines(self, program, prefix):
        return [line[len(prefix):] for line in program.stdout().splitlines()
                if line.startswith(prefix)]

    def wait_shell_line(self, program, prefix, count=1, timeout=20):
        return self.wait_until(lambda: (lambda found: found if len(found) >= count else None)(
            self.shell_lines(program, prefix)), timeout,
            "no line %r from the program: %s %s" % (prefix, program.stdout(), program.stderr()))

    def still_here(self, token):
        """Waits for two signs of life of the document `token` from now on: it was not replaced."""
        after = len(self.fixture.report_values("alive"))
        self.wait_until(lambda: self.fixture.report_values("alive")[after:].count(token) >= 2,
                        message="the page %s stopped reporting" % token)

    def view_origin(self, program, loaded):
        """Screen position of the webview's top-left corner (the menu bar sits above it)."""
        x, y, _, height = program.geometry()
        return x, y + height - loaded["height"]

    def stop_program(self, program):
        program.process.terminate()
        self.assertEqual(program.wait(20), 0, program.stderr())


def remove_folder(path):
    """Removes `path` whole. The engine's helper processes outlive the program by a moment and may
    still be letting go of files in it, so a file can vanish under the removal: try again."""
    for _ in range(50):
        shutil.rmtree(path, ignore_errors=True)
        if not os.path.exists(path):
            return
        time.sleep(0.1)
    shutil.rmtree(path)


# -- profile folder ---------------------------------------------------------------------------

STORE = """
var request = indexedDB.open('corvel-test', 1);
request.onupgradeneeded = function () { request.result.createObjectStore('things'); };
request.onsuccess = function () {
  var db = request.result;
  var read = db.transaction('things').objectStore('things').get('key');
  read.onsuccess = function () {
    var found = {cookie: document.cookie, local: localStorage.getItem('key'),
                 indexed: read.result === undefined ? null : read.result};
    report('found', found);
    if (found.local !== null) return;
    localStorage.setItem('key', 'local-' + token);
    var write = db.transaction('things', 'readwrite');
    write.objectStore('things').put('indexed-' + token, 'key');
    write.oncomplete = function () { report('stored', token); };
  };
};
"""


class ProfileTest(EnvironmentTest):

    def setUp(self):
        super().setUp()

        def root(request):
            headers = {}
            if "session=" not in request.headers.get("Cookie", ""):
                headers["Set-Cookie"] = "session=s1; Max-Age=86400; Path=/; Secure; SameSite=Lax"
            return 200, headers, probe_page('<script src="/cached.js"></script>', STORE)

        self.fixture.handler("/", root)
        self.fixture.page("/cached.js", "var cached = true;", headers={
            "Content-Type": "text/javascript", "Cache-Control": "max-age=3600"})

    def test_a_second_start_finds_cookies_storage_and_cache(self):
        first = self.start()
        # The first answer sets the cookie: the page sees it, but nothing was stored before.
        self.assertEqual(self.report("found"),
                         {"cookie": "session=s1", "local": None, "indexed": None})
        self.assertNotIn("Cookie", self.fixture.requests[0].headers)
        token = self.fixture.wait_report("stored")
        # WebKit writes its disk cache a moment after the load.
        self.wait_until(lambda: glob.glob(os.path.join(first.profile, "cache", "**", "Resource",
                                                       "*"), recursive=True),
                        message="nothing was written to the disk cache")
        self.stop_program(first)
        self.assertTrue(os.path.isdir(first.profile))

        after = self.mark()
        requests = len(self.fixture.requests)
        second = self.start()
        found = self.report("found", after=after)
        self.assertEqual(found, {"cookie": "session=s1", "local": "local-" + token,
                                 "indexed": "indexed-" + token})
        self.assertIn("session=s1", self.fixture.requests[requests].headers.get("Cookie", ""))
        # The script came from the disk cache the second time.
        self.assertEqual(self.fixture.paths().count("/cached.js"), 1)
        self.stop_program(second)

    def test_a_deleted_profile_folder_is_made_again(self):
        first = self.start()
        self.fixture.wait_report("stored")
        self.stop_program(first)
        remove_folder(first.profile)

        after = self.mark()
        requests = len(self.fixture.requests)
        second = self.start()
        self.assertEqual(self.report("found", after=after),
                         {"cookie": "session=s1", "local": None, "indexed": None})
        self.assertNotIn("Cookie", self.fixture.requests[requests].headers)
        self.assertTrue(os.path.isdir(second.profile))

    def test_a_profile_folder_that_cannot_be_made_stops_the_start(self):
        blocker = os.path.join(self.home, "a-file")
        with open(blocker, "w") as stream:
            stream.write("not a folder")
        data = os.path.join(blocker, "data")
        program = self.start(extra_env={"XDG_DATA_HOME": data})
        self.assertEqual(program.wait(20), 101)
        self.assertEqual(program.stderr().splitlines(), [
            "Failed to setup app: cannot create the profile folder %s/com.corvelhq.corvel: "
            "Not a directory" % data])
        self.assertEqual(self.fixture.requests, [])


# -- settings ---------------------------------------------------------------------------------

class SettingsTest(EnvironmentTest):
    window_manager = True

    def setUp(self):
        super().setUp()
        self.fixture.page("/", probe_page())

    def keys(self, *keys):
        self.display.xdotool("key", "--clearmodifiers", *keys)

    def test_keys_reach_the_focused_page_and_nothing_zooms(self):
        program = self.start()
        loaded = self.report("loaded")
        program.window()
        self.assertEqual((loaded["dpr"], loaded["scale"]), (1, 1))
        x, y = self.view_origin(program, loaded)
        # No click first: the webview has the keyboard focus from the start.
        self.display.xdotool("mousemove", str(x + 400), str(y + 300))
        self.keys("ctrl+plus", "ctrl+equal", "ctrl+plus", "ctrl+minus", "ctrl+0", "ctrl+KP_Add",
                  "ctrl+KP_Subtract")
        self.display.xdotool("keydown", "ctrl", "click", "4", "click", "4", "click", "4",
                             "click", "5", "keyup", "ctrl")
        self.keys("m")
        metrics = self.report("metrics")
        self.assertEqual(metrics["token"], loaded["token"])
        # The keyboard map decides whether "+" needs Shift; the page got every key either way.
        self.assertEqual([k.replace("S-", "") for k in metrics["keys"] if k.startswith("C-")],
                         ["C-+", "C-=", "C-+", "C--", "C-0", "C-+", "C--"])
        self.assertGreaterEqual(metrics["wheels"], 1)
        self.assertEqual((metrics["dpr"], metrics["scale"], metrics["width"], metrics["height"]),
                         (1, 1, loaded["width"], loaded["height"]))

    def test_developer_tools_do_not_open_but_the_context_menu_does(self):
        program = self.start()
        loaded = self.report("loaded")
        program.window()
        windows = program.toplevel_windows()
        x, y = self.view_origin(program, loaded)
        self.display.xdotool("mousemove", str(x + 400), str(y + 300))
        self.keys("F12", "ctrl+shift+i", "ctrl+shift+c", "ctrl+shift+j", "m")
        metrics = self.report("metrics")
        self.assertEqual(metrics["keys"][:4], ["F12", "C-S-I", "C-S-C", "C-S-J"])
        # Neither a window of its own nor one docked in the page's window.
        self.assertEqual(program.toplevel_windows(), windows)
        self.assertEqual((metrics["width"], metrics["height"]),
                         (loaded["width"], loaded["height"]))
        self.assertEqual(self.fixture.report_values("resize"), [])

        self.display.xdotool("click", "3")
        self.wait_until(lambda: len(program.toplevel_windows()) > len(windows),
                        message="a right-click opened no context menu")
        self.keys("Escape")
        self.wait_until(lambda: sorted(program.toplevel_windows()) == sorted(windows),
                        message="the context menu did not close")

    def test_pages_see_the_users_language(self):
        for locale, language in (("de_DE.UTF-8", "de-DE"), ("C.UTF-8", "en-US")):
            after, requests = self.mark(), len(self.fixture.requests)
            program = self.start(extra_env={"LANG": locale, "LANGUAGE": "", "LC_ALL": "",
                                            "LC_MESSAGES": ""})
            self.assertEqual(self.report("loaded", after=after)["language"], language)
            request = self.fixture.wait_request("/", after=requests)
            self.assertTrue(request.headers.get("Accept-Language", "").startswith(language),
                            request.headers)
            self.stop_program(program)

    def test_media_plays_without_a_user_gesture(self):
        # A second of silence as 8-bit WAV, started by the page's own script.
        script = """
        var samples = 8000, bytes = new Uint8Array(44 + samples), view = new DataView(bytes.buffer);
        function text(at, s) { for (var i = 0; i < s.length; i++) bytes[at + i] = s.charCodeAt(i); }
        text(0, 'RIFF'); view.setUint32(4, 36 + samples, true); text(8, 'WAVEfmt ');
        view.setUint32(16, 16, true); view.setUint16(20, 1, true); view.setUint16(22, 1, true);
        view.setUint32(24, 8000, true); view.setUint32(28, 8000, true);
        view.setUint16(32, 1, true); view.setUint16(34, 8, true); text(36, 'data');
        view.setUint32(40, samples, true); bytes.fill(128, 44);
        var audio = new Audio(URL.createObjectURL(new Blob([bytes], {type: 'audio/wav'})));
        audio.play().then(function () { report('autoplay', 'playing'); },
                          function (e) { report('autoplay', e.name); });
        """
        self.fixture.page("/", probe_page(script=script))
        self.start()
        self.assertEqual(self.fixture.wait_report("autoplay"), "playing")

    def test_the_engines_inspection_server_stays_closed(self):
        with socket.socket() as probe:
            probe.bind(("127.0.0.1", 0))
            port = probe.getsockname()[1]
        self.start(extra_env={"WEBKIT_INSPECTOR_HTTP_SERVER": "127.0.0.1:%d" % port,
                              "WEBKIT_INSPECTOR_SERVER": "127.0.0.1:%d" % (port + 1)})
        self.report("loaded")
        for candidate in (port, port + 1):
            with socket.socket() as client:
                self.assertNotEqual(client.connect_ex(("127.0.0.1", candidate)), 0, candidate)


# -- new-window requests ----------------------------------------------------------------------

TARGETS = """
<div style="display:grid;grid-template-rows:repeat(4,90px);gap:10px;width:400px">
<button id="open">window.open</button>
<form action="/submitted" target="_blank"><button id="submit" style="width:100%;height:90px">
  submit</button></form>
<a id="link" href="/linked" style="background:#dde">a link</a>
<a id="named" href="/named" target="elsewhere" style="background:#ede">a link to a named window</a>
</div>
"""

# Taken before the page finishes loading, so the navigation patch does not stand in its way.
NATIVE_OPEN = """
var nativeOpen = window.open;
document.getElementById('open').addEventListener('click', function () {
  report('open-result', String(nativeOpen.call(window, '/opened', '_blank')));
});
"""


class NewWindowTest(EnvironmentTest):
    window_manager = True

    def test_new_window_requests_open_nothing_and_the_page_stays(self):
        self.fixture.page("/", probe_page(TARGETS, NATIVE_OPEN))
        program = self.start()
        loaded = self.report("loaded")
        program.window()
        windows = program.toplevel_windows()
        x, y = self.view_origin(program, loaded)

        def row(index):
            return str(x + 200), str(y + 45 + 100 * index)

        presses = [
            ("open", ["click", "1"]),
            ("submit", ["click", "1"]),
            ("link", ["click", "2"]),
            ("link", ["keydown", "ctrl", "click", "1", "keyup", "ctrl"]),
            ("link", ["keydown", "shift", "click", "1", "keyup", "shift"]),
            ("named", ["click", "1"]),
        ]
        rows = {"open": 0, "submit": 1, "link": 2, "named": 3}
        for target, action in presses:
            after = self.mark()
            self.display.xdotool("mousemove", *row(rows[target]), *action)
            self.assertEqual(self.report("press", after=after)["id"], target)
            self.still_here(loaded["token"])
        self.assertEqual(self.fixture.report_values("open-result"), ["null"])
        self.assertEqual(program.toplevel_windows(), windows)
        self.assertEqual(self.fixture.paths(), ["/"])


# -- file drops -------------------------------------------------------------------------------

class FileDropTest(EnvironmentTest):

    def setUp(self):
        super().setUp()
        self.fixture.page("/", probe_page())
        self.files = []
        for name in ("site plan.pdf", "notes.txt"):
            path = os.path.join(self.home, name)
            with open(path, "w") as stream:
                stream.write(name)
            self.files.append(path)

    def start_source(self):
        out = tempfile.TemporaryFile(mode="w+")
        source = subprocess.Popen(
            [gtk_python(), os.path.join(HERE, "drag_source.py"), "200", "200", *self.files],
            env=self.display.env(), stdout=out, stderr=subprocess.DEVNULL)

        def lines():
            return written(out).splitlines()

        def stop():
            source.terminate()
            source.wait(10)
            out.close()

        self.addCleanup(stop)
        self.wait_until(lambda: "ready" in lines(), message="the drag source did not start")
        return lines

    def drag_into(self, program, loaded, source_lines):
        """Starts a drag on the source and moves it into the webview; gives the cursor there."""
        x, y = self.view_origin(program, loaded)
        self.display.xdotool("mousemove", "100", "100", "mousedown", "1")
        for step in range(110, 180, 10):
            self.display.xdotool("mousemove", str(step), str(step))
        self.wait_until(lambda: "begin" in source_lines(), message="no drag began")
        target = (x + 300, y + 200)
        for fraction in (0.25, 0.5, 0.75, 1):
            self.display.xdotool("mousemove", str(int(180 + (target[0] - 180) * fraction)),
                                 str(int(180 + (target[1] - 180) * fraction)))
        self.wait_shell_line(program, "shell-test: event shell://drag-enter ")
        self.display.xdotool("mousemove", str(target[0] + 7), str(target[1] + 5))
        self.wait_shell_line(program, "shell-test: event shell://drag-over ")
        return target[0] + 7 - x, target[1] + 5 - y

    def events(self, program):
        return [(name, json.loads(payload)) for name, payload in
                (line.split(" ", 1) for line in self.shell_lines(program, "shell-test: event "))]

    def test_a_dropped_file_goes_to_the_shell_not_to_the_page(self):
        program = self.start()
        loaded = self.report("loaded")
        program.window()
        source_lines = self.start_source()
        at = self.drag_into(program, loaded, source_lines)
        self.display.xdotool("mouseup", "1")
        self.wait_shell_line(program, "shell-test: event shell://drag-drop ")
        self.wait_until(lambda: "end" in source_lines(), message="the drag did not end")

        self.assertIn("data-get", source_lines())
        self.assertFalse([line for line in source_lines() if line.startswith("failed")])
        events = self.events(program)
        names = [name for name, _ in events]
        self.assertEqual(names[0], "shell://drag-enter")
        self.assertEqual(names[-1], "shell://drag-drop")
        self.assertEqual(set(names[1:-1]), {"shell://drag-over"})
        self.assertEqual(events[0][1]["paths"], self.files)
        self.assertEqual(events[-1][1], {"paths": self.files,
                                         "position": {"x": at[0], "y": at[1]}})
        self.still_here(loaded["token"])
        for name in ("dragenter", "dragover", "drop", "dragleave"):
            self.assertEqual(self.fixture.report_values("page-" + name), [], name)
        self.assertEqual(self.fixture.paths(), ["/"])

    def test_a_drag_that_leaves_again_ends_with_a_leave(self):
        program = self.start()
        loaded = self.report("loaded")
        program.window()
        source_lines = self.start_source()
        self.drag_into(program, loaded, source_lines)
        self.display.xdotool("mousemove", "150", "150", "mousemove", "100", "100")
        self.wait_shell_line(program, "shell-test: event shell://drag-leave ")
        self.display.xdotool("mouseup", "1")
        self.wait_until(lambda: "end" in source_lines(), message="the drag did not end")

        names = [name for name, _ in self.events(program)]
        self.assertEqual(names[0], "shell://drag-enter")
        self.assertEqual(names[-1], "shell://drag-leave")
        self.assertNotIn("shell://drag-drop", names)
        self.assertEqual(self.events(program)[-1][1], {})
        for name in ("dragenter", "dragover", "drop", "dragleave"):
            self.assertEqual(self.fixture.report_values("page-" + name), [], name)


# -- failed loads -----------------------------------------------------------------------------

class LoadFailureTest(EnvironmentTest):
    window_manager = True

    def error_page(self, program):
        return json.loads(self.wait_shell_line(program, "shell-test: error-page ")[0])

    def test_offline_start_shows_the_error_page_and_try_again_loads_the_app(self):
        self.fixture.stop()
        self.fixture.page("/", probe_page())
        program = self.start()
        text = self.error_page(program)
        self.assertIn("Corvel cannot connect", text)
        self.assertIn("127.0.0.1:%d could not be reached" % APP_PORT, text)
        self.assertIn("Try again", text)
        self.assertEqual(self.shell_lines(program, "shell-test: load-failed "),
                         ["unreachable " + APP + "/"])

        self.fixture.start()
        program.window()
        self.display.xdotool("key", "--clearmodifiers", "Return")
        loaded = self.report("loaded")
        # The error page also retries by itself (a HEAD first) every few seconds; when that
        # happens to fire before the key, the app is loaded twice. Only the app's page is asked.
        pages = [r for r in self.fixture.requests if r.site == "app" and r.method == "GET"]
        self.assertIn(len(pages), (1, 2))
        self.assertEqual({r.path for r in self.fixture.requests if r.site == "app"}, {"/"})
        self.still_here(loaded["token"])

    def test_an_untrusted_certificate_shows_the_error_page(self):
        self.fixture.stop()
        folder = tempfile.mkdtemp(prefix="corvel-untrusted-")
        self.addCleanup(shutil.rmtree, folder, True)
        untrusted = fixture_server.Fixture(os.path.join(folder, "cert.pem"),
                                           os.path.join(folder, "key.pem"), APP_PORT, SITE_PORT)
        fixture_server.make_certificate(untrusted.cert, untrusted.key)
        untrusted.start()
        self.addCleanup(untrusted.stop)
        program = self.start()
        text = self.error_page(program)
        self.assertIn("Corvel cannot connect securely", text)
        self.assertIn("certificate that is not trusted", text)
        self.assertEqual(self.shell_lines(program, "shell-test: load-failed "),
                         ["insecure-connection " + APP + "/"])
        self.assertEqual(untrusted.requests, [])


if __name__ == "__main__":
    unittest.main()
