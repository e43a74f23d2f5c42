"""What the window does as a browser, in the real engine: its keys (find, reload, back and forward,
and the page's own preventDefault winning), spell checking, the error page coming back to the
application once its server answers again, and HTML drag and drop inside the page."""

import json
import time
import unittest

from harness import APP, EngineTest, find_nodes, fixture_server, on_screen

# Each document reports itself when shown (also when restored from the back-forward cache), and
# every key its keydown saw. With `prevent` its keydown cancels every key. "n" takes it to
# /second, "w" prints it. "m" makes a mark the program sees after all that the keys before it made
# happen: a task later (after the tasks those keys set, such as the shell's own watch of Alt+Left),
# the page calls the shell, and once it has answered (after the program acted on whatever the page
# sent it before) it moves to #mark-N within the document: a navigation the program is asked about
# after any that the page or the program started earlier.
PAGE = """
var token = Math.random().toString(36).slice(2);
var prevent = %s;
var marks = 0;
// One report after another: the fixture hears the keys in the order the page saw them.
var keys = Promise.resolve();
function mark() {
  function moved() { location.replace('#mark-' + (++marks)); }
  window.__corvelShell.invoke('plugin:app|name').then(moved, moved);
}
addEventListener('pageshow', function () {
  report('shown', {token: token, path: location.pathname});
});
document.addEventListener('keydown', function (e) {
  if (['Control', 'Shift', 'Alt', 'Meta'].indexOf(e.key) >= 0) return;
  if (prevent) e.preventDefault();
  var key = (e.ctrlKey ? 'C-' : '') + (e.altKey ? 'A-' : '') + e.key;
  function send() { return report('key', key); }
  keys = keys.then(send, send);
  if (e.key === 'n') location.assign('/second');
  if (e.key === 'm') setTimeout(mark, 0);
  if (e.key === 'w') window.print();
});
document.addEventListener('selectionchange', function () {
  var selection = getSelection();
  if (!selection.rangeCount || selection.isCollapsed) return;
  report('selection', {text: selection.toString(),
                       id: selection.anchorNode.parentElement.id});
});
"""

TEXT = ("<p id='first'>A beam of light.</p><p id='second'>The second Beam.</p>"
        "<p id='third'>A BEAM again, and a bean.</p>")


def page(prevent=False):
    return fixture_server.page_with(PAGE % ("true" if prevent else "false"), TEXT)


class BrowserTest(EngineTest):
    window_manager = True

    def mark(self):
        return len(self.fixture.reports)

    def report(self, name, after=0, timeout=20):
        value = self.fixture.wait_report(name, timeout=timeout, after=after)
        self.assertIsNotNone(value, "the page never reported " + name)
        return json.loads(value) if value[:1] and value[:1] in "{[\"" else value

    def navigations(self, program):
        """The navigations the program was asked about so far, in order."""
        return [json.loads(line) for line in self.shell_lines(program, "shell-test: navigation ")]

    def asked_until_mark(self, program, asked):
        """The navigations the program was asked about from the `asked`-th on until the page's
        mark (see PAGE), once it has come."""
        def until_mark():
            since = self.navigations(program)[asked:]
            marks = [i for i, navigation in enumerate(since) if "#mark-" in navigation["uri"]]
            return {"before": since[:marks[0]]} if marks else None
        return self.wait_until(until_mark, message="the page made no mark: %r"
                               % self.navigations(program)[asked:])["before"]

    def windows(self, program):
        """The program's top-level windows, also those the window manager has not shown yet."""
        return sorted(self.display.xdotool("search", "--pid", str(program.process.pid),
                                           check=False).split())

    def shell_lines(self, program, prefix):
        return [line[len(prefix):] for line in program.stdout().splitlines()
                if line.startswith(prefix)]

    def wait_shell_line(self, program, prefix, timeout=20):
        return self.wait_until(lambda: self.shell_lines(program, prefix), timeout,
                               "no line %r from the program: %s" % (prefix, program.stdout()))

    def keys(self, *keys):
        self.display.xdotool("key", "--clearmodifiers", *keys)

    def pointer_into_page(self, program):
        x, y, width, height = program.geometry()
        self.display.xdotool("mousemove", str(x + width // 2), str(y + height - 40))


# -- keys -------------------------------------------------------------------------------------

AS_THE_PAGE_SEES = {"F5": "F5", "ctrl+r": "C-r", "alt+Left": "A-ArrowLeft",
                    "alt+Right": "A-ArrowRight", "ctrl+f": "C-f", "ctrl+p": "C-p"}
# Keys the page acts on itself, whether it cancels them or not.
PAGES_OWN = ("n", "w")
FIND_BAR, PRINT_DIALOG = "find bar", "print dialog"


class KeysTest(BrowserTest):

    def keys_since(self, after):
        return [value for name, value in self.fixture.reports[after:] if name == "key"]

    def press(self, key):
        if key.startswith("button "):
            self.display.xdotool("click", key.split()[1])
        else:
            self.keys(key)

    def test_the_browser_keys_act_when_the_page_leaves_them(self):
        self.run_cases(prevent=False)

    def test_a_page_that_cancels_the_keys_keeps_them(self):
        self.run_cases(prevent=True)

    def run_cases(self, prevent):
        # (key, what it does when the page leaves it alone: the path of the document it shows and
        # whether that is a new one, or the find bar, which then takes the typing, or the print
        # dialog).
        cases = [
            ("F5", "/", True),
            ("ctrl+r", "/", True),
            ("n", "/second", True),  # the page's own navigation, to have a history
            ("alt+Left", "/", False),
            ("alt+Right", "/second", False),
            ("button 8", "/", False),
            ("button 9", "/second", False),
            ("ctrl+f", FIND_BAR, None),
            ("ctrl+p", PRINT_DIALOG, None),
            ("w", PRINT_DIALOG, None),  # the page's window.print()
        ]
        self.fixture.page("/", page(prevent))
        self.fixture.page("/second", page(prevent))
        program = self.start()
        tokens = {self.report("shown")["token"]}
        program.window()
        self.pointer_into_page(program)
        for key, path, new in cases:
            # The mouse's side buttons are the window's, as in browsers.
            if prevent and key.startswith("button"):
                continue
            after, requests = self.mark(), len(self.fixture.requests)
            shown_before = len(self.fixture.report_values("shown"))
            windows = program.toplevel_windows()
            every_window, asked = self.windows(program), len(self.navigations(program))
            self.press(key)
            if prevent and key not in PAGES_OWN:
                # The page had the key and kept it: no find bar takes the next key, and up to the
                # mark the next key makes nothing was navigated to and no window made. (The engine
                # sends the page one key at a time and hands a key back to the program before it
                # sends the next; a dialog the program opens on a key waits for its loop to be
                # idle, which it is before the mark comes back.)
                self.keys("m")
                self.wait_until(lambda: "m" in self.keys_since(after),
                                message="the page did not get the next key")
                self.assertEqual(self.keys_since(after), [AS_THE_PAGE_SEES[key], "m"])
                self.assertEqual(self.asked_until_mark(program, asked), [], key)
                self.assertEqual(self.windows(program), every_window, key)
                self.assertEqual(len(self.fixture.report_values("shown")), shown_before, key)
                self.assertEqual(len(self.fixture.requests), requests, key)
                self.assertEqual(program.toplevel_windows(), windows, key)
                continue
            if path == PRINT_DIALOG:
                dialog = self.wait_until(
                    lambda: [w for w in program.toplevel_windows() if w not in windows], 20,
                    "%s opened no print dialog" % key)
                self.assertEqual(self.display.xdotool("getwindowname", dialog[0]).strip(),
                                 "Print", key)
                self.keys("Escape")
                self.wait_until(lambda: sorted(program.toplevel_windows()) == sorted(windows),
                                message="the print dialog did not close")
                self.assertEqual(len(self.fixture.report_values("shown")), shown_before, key)
                continue
            if path == FIND_BAR:
                # The page saw the key; the next one goes into the find bar, and after Esc the
                # keyboard is the page's again.
                self.keys("m", "Escape", "q")
                self.wait_until(lambda: "q" in self.keys_since(after),
                                message="the page did not get the key after Esc")
                self.assertEqual(self.keys_since(after), [AS_THE_PAGE_SEES[key], "q"])
                continue
            self.wait_until(lambda: len(self.fixture.report_values("shown")) > shown_before,
                            message="%s showed no document" % key)
            shown = json.loads(self.fixture.report_values("shown")[-1])
            self.assertEqual(shown["path"], path, key)
            if new:
                self.assertNotIn(shown["token"], tokens, key)
            tokens.add(shown["token"])

    def find_bar_shown(self, program):
        return [node for node in find_nodes(self.bus.tree(program.process.pid),
                                            name="Close find bar") if on_screen(node)]

    def find_bar_count(self, program):
        tree = self.bus.tree(program.process.pid)
        return [node["name"] for node in find_nodes(tree, "label")
                if node["name"].endswith("matches") or node["name"].endswith("match")]

    def test_ctrl_f_finds_counts_and_steps_through_the_matches(self):
        self.fixture.page("/", page())
        program = self.start(extra_env=self.bus.program_env())
        self.report("shown")
        program.window()
        self.pointer_into_page(program)
        after = self.mark()
        self.assertFalse(self.find_bar_shown(program))
        self.keys("ctrl+f")
        # The page sees the key first; the bar opens once the engine hands it back.
        self.wait_until(lambda: self.find_bar_shown(program), 30, "no find bar appeared")
        self.display.xdotool("type", "--delay", "50", "beam")
        self.wait_until(lambda: self.find_bar_count(program) == ["3 matches"], 30,
                        "the find bar did not count 3 matches: %r" % self.find_bar_count(program))
        first = self.report("selection", after=after)
        self.assertEqual((first["text"].lower(), first["id"]), ("beam", "first"))
        # The page saw Ctrl+F first; the typing went into the find bar.
        self.assertEqual(self.fixture.report_values("key"), ["C-f"])

        for key, where in (("Return", "second"), ("Return", "third"), ("Return", "first"),
                           ("shift+Return", "third")):
            after = self.mark()
            self.keys(key)
            self.assertEqual(self.report("selection", after=after)["id"], where, key)

        self.keys("BackSpace", "n")  # "bean"
        self.wait_until(lambda: self.find_bar_count(program) == ["1 match"], 30,
                        "no single match: %r" % self.find_bar_count(program))
        self.keys("Escape")
        self.wait_until(lambda: not self.find_bar_shown(program), 30, "the find bar stayed")
        # The keyboard is back in the page.
        after = self.mark()
        self.keys("q")
        self.assertEqual(self.report("key", after=after), "q")


# A page that puts Ctrl+F and F5 on its own window menu.
MENU = """
var shell = window.__corvelShell;
shell.listen('shell://menu-event', function (event) { report('menu', event.payload.id); })
  .then(function () {
    return shell.invoke('plugin:menu|new', {kind: 'Menu', options: {items: [
      {kind: 'Submenu', text: 'Page', items: [
        {kind: 'MenuItem', id: 'search', text: 'Search', accelerator: 'Ctrl+F'},
        {kind: 'MenuItem', id: 'refresh', text: 'Refresh', accelerator: 'F5'}]}]}});
  }).then(function (menu) {
    return shell.invoke('plugin:menu|set_as_window_menu', {rid: menu.rid});
  }).then(function () { report('installed', 'yes'); },
          function (error) { report('installed', String(error)); });
"""


class MenuFirstTest(BrowserTest):

    def test_a_page_menus_shortcut_comes_before_the_browser_key(self):
        self.fixture.page("/", fixture_server.page_with(PAGE % "false" + MENU, TEXT))
        program = self.start()
        self.report("shown")
        self.assertEqual(self.report("installed"), "yes")
        program.window()
        self.pointer_into_page(program)
        for key, item in (("ctrl+f", "search"), ("F5", "refresh")):
            after, asked = self.mark(), len(self.navigations(program))
            self.keys(key, "m")
            self.assertEqual(self.report("menu", after=after), item)
            # Neither the page's keydown nor the browser had it: no find bar took the next key,
            # nothing reloaded.
            self.wait_until(lambda: "m" in [v for n, v in self.fixture.reports[after:]
                                            if n == "key"], message="the next key went astray")
            self.assertEqual([v for n, v in self.fixture.reports[after:] if n == "key"], ["m"])
            self.assertEqual(self.asked_until_mark(program, asked), [], key)
        self.assertEqual(len(self.fixture.report_values("shown")), 1)
        self.assertEqual(self.fixture.paths(), ["/"])


# -- spell checking ---------------------------------------------------------------------------

EDITOR = """
var editor = document.getElementById('editor');
editor.focus();
editor.addEventListener('input', function () {
  var text = editor.firstChild, at = text ? text.data.indexOf('recieve') : -1;
  if (at < 0) return;
  var range = document.createRange();
  range.setStart(text, at);
  range.setEnd(text, at + 7);
  var box = range.getBoundingClientRect();
  report('word', {x: box.left + box.width / 2, y: box.top + box.height / 2,
                height: innerHeight});
});
report('shown', {});
"""


class SpellCheckingTest(BrowserTest):

    def test_spell_checking_is_on_in_the_users_language_with_suggestions(self):
        self.fixture.page("/", fixture_server.page_with(
            EDITOR, "<div id='editor' contenteditable='true' spellcheck='true' "
            "style='font-size:32px;width:600px;height:200px'></div>"))
        program = self.start(extra_env=self.bus.program_env())
        self.report("shown")
        program.window()
        # The dictionaries are loaded on the first input, and the very first word typed is
        # checked all the same.
        self.assertEqual(self.shell_lines(program, "shell-test: spell-checking "), [])
        self.display.xdotool("type", "--delay", "50", "We recieve it ")
        self.assertEqual(self.wait_shell_line(program, "shell-test: spell-checking "),
                         ['on ["en_US"]'])
        word = self.report("word")
        x, y, _, height = program.geometry()
        top = y + height - word["height"]  # the view fills the window below the menu bar
        self.display.xdotool("mousemove", str(int(x + word["x"])), str(int(top + word["y"])),
                             "click", "3")

        def suggestions():
            tree = self.bus.tree(program.process.pid)
            return [node["name"] for node in find_nodes(tree, "menu item")
                    if node["name"] == "receive"]

        self.wait_until(suggestions, 30, "the context menu offered no 'receive'")
        self.keys("Escape")


# -- coming back online -----------------------------------------------------------------------

class BackOnlineTest(BrowserTest):

    def test_the_error_page_loads_the_app_by_itself_once_its_server_answers(self):
        self.fixture.stop()
        self.fixture.page("/", page())
        program = self.start()
        text = json.loads(self.wait_shell_line(program, "shell-test: error-page ")[0])
        self.assertIn("Corvel cannot connect", text)
        self.assertIn("Try again", text)
        self.assertEqual(self.shell_lines(program, "shell-test: load-failed "),
                         ["unreachable " + APP + "/"])

        # Nobody presses "Try again": within the page's slow timer it asks, then loads the app.
        self.fixture.start()
        self.report("shown", timeout=40)
        methods = [(request.method, request.path) for request in self.fixture.requests]
        self.assertEqual(methods[-1], ("GET", "/"))
        self.assertIn(("HEAD", "/"), methods[:-1])
        self.assertEqual(len(self.shell_lines(program, "shell-test: load-failed ")), 1)


# -- HTML drag and drop inside the page -------------------------------------------------------

DRAG = """
var source = document.getElementById('source'), zone = document.getElementById('zone');
source.addEventListener('dragstart', function (e) {
  e.dataTransfer.setData('text/plain', 'moved-' + token);
  report('page-dragstart', 'started');
});
zone.addEventListener('dragover', function (e) { e.preventDefault(); });
zone.addEventListener('drop', function (e) {
  e.preventDefault();
  report('page-drop', e.dataTransfer.getData('text/plain'));
});
var token = Math.random().toString(36).slice(2);
report('shown', {token: token, height: innerHeight});
"""


class InPageDragTest(BrowserTest):

    def test_a_drag_inside_the_page_reaches_the_pages_drop(self):
        self.fixture.page("/", fixture_server.page_with(
            DRAG, "<style>body{margin:0}</style>"
            "<div id='source' draggable='true' style='position:absolute;left:20px;top:20px;"
            "width:120px;height:120px;background:#c33'>drag me</div>"
            "<div id='zone' style='position:absolute;left:400px;top:300px;width:200px;"
            "height:200px;background:#3c3'>drop here</div>"))
        program = self.start()
        shown = self.report("shown")
        program.window()
        x, y, _, height = program.geometry()
        top = y + height - shown["height"]
        self.display.xdotool("mousemove", str(x + 80), str(top + 80), "mousedown", "1")
        for step in range(1, 11):
            self.display.xdotool("mousemove", str(x + 80 + 42 * step), str(top + 80 + 32 * step))
            time.sleep(0.05)
        self.report("page-dragstart")
        self.display.xdotool("mousemove", str(x + 500), str(top + 400))
        time.sleep(0.2)
        self.display.xdotool("mouseup", "1")
        self.assertEqual(self.report("page-drop"), "moved-" + shown["token"])
        # The shell took no part in it.
        self.assertEqual(self.shell_lines(program, "shell-test: event shell://drag"), [])
        self.assertEqual(self.fixture.paths(), ["/"])


if __name__ == "__main__":
    unittest.main()
