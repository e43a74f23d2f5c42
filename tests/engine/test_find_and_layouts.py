"""Find in the page as a person sees it (every match highlighted, the current one in a colour of
its own, measured in the pixels of the screen), and the browser keys and the window menu's
shortcuts on a non-Latin keyboard layout, pressed by their physical keys."""

import json
import subprocess
import sys
import time
import unittest

from harness import EngineTest, find_nodes, fixture_server, on_screen, run

# The screen's pixels in a rectangle, as raw RGB rows, read through GDK.
_PIXELS_SCRIPT = r"""
import sys
import gi
gi.require_version("Gdk", "3.0")
from gi.repository import Gdk
x, y, width, height = (int(value) for value in sys.argv[1:5])
shot = Gdk.pixbuf_get_from_window(Gdk.get_default_root_window(), x, y, width, height)
channels, stride, data = shot.get_n_channels(), shot.get_rowstride(), shot.get_pixels()
rows = [bytes(data[row * stride:row * stride + width * channels]) for row in range(height)]
if channels == 4:
    rows = [bytes(b for i, b in enumerate(row) if i % 4 != 3) for row in rows]
sys.stdout.buffer.write(b"".join(rows))
"""

# Keys pressed by their key codes through XTest, as a keyboard would send them: named by what
# they give in the first (US) layout. Each argument is a chord like "Control_L+f".
_KEYS_SCRIPT = r"""
import sys
from Xlib import X, XK, display
from Xlib.ext import xtest
shown = display.Display()
for chord in sys.argv[1:]:
    codes = [shown.keysym_to_keycode(XK.string_to_keysym(name)) for name in chord.split("+")]
    assert all(codes), chord
    for code in codes:
        xtest.fake_input(shown, X.KeyPress, code)
    for code in reversed(codes):
        xtest.fake_input(shown, X.KeyRelease, code)
    shown.sync()
"""

def python_with(module):
    """An interpreter that can import `module` (Debian's python3-gi, python3-xlib): this one or
    the system's."""
    for candidate in (sys.executable, "/usr/bin/python3"):
        if subprocess.run([candidate, "-c", "import " + module], stdout=subprocess.DEVNULL,
                          stderr=subprocess.DEVNULL).returncode == 0:
            return candidate
    raise AssertionError("no Python that can import " + module)


YELLOW = (255, 255, 0)  # the engine's highlight of every match
CURRENT = (255, 150, 50)  # the find bar's colour of the current match


def near(pixel, colour, tolerance=12):
    return all(abs(a - b) <= tolerance for a, b in zip(pixel, colour))


class ScreenTest(EngineTest):
    window_manager = True

    def pixels(self, box):
        """The RGB pixels of `box` (x, y, width, height on the screen), row after row."""
        data = subprocess.run([python_with("gi"), "-c", _PIXELS_SCRIPT, *map(str, box)],
                              env=self.display.env(), check=True, stdout=subprocess.PIPE,
                              timeout=60).stdout
        return [tuple(data[i:i + 3]) for i in range(0, len(data), 3)]

    def report(self, name, after=0, timeout=20):
        value = self.fixture.wait_report(name, timeout=timeout, after=after)
        self.assertIsNotNone(value, "the page never reported " + name)
        return json.loads(value) if value[:1] and value[:1] in "{[\"" else value

    def find_bar_shown(self, program):
        return [node for node in find_nodes(self.bus.tree(program.process.pid),
                                            name="Close find bar") if on_screen(node)]


# Five lines, each with one match of "beam", on white.
FIND_PAGE = fixture_server.page_with(
    "report('height', String(innerHeight));"
    "addEventListener('resize', function () { report('height', String(innerHeight)); });",
    "<style>body{margin:0;background:#fff;color:#000;font:40px sans-serif}"
    "p{margin:0;height:80px}</style>"
    + "".join("<p>word beam word</p>" for _ in range(5)))


class FindHighlightTest(ScreenTest):

    def matches(self, program):
        """For each of the page's five lines: "all" when its match shows the highlight of every
        match, "current" when it shows the current match's colour, None when neither."""
        x, y, width, height = program.geometry()
        # The view fills the window below the bars; the find bar takes its room from the page.
        top = y + height - int(self.fixture.report_values("height")[-1])
        pixels = self.pixels((x, top, 600, 400))
        lines = []
        for line in range(5):
            rows = pixels[line * 80 * 600:(line + 1) * 80 * 600]
            yellow = sum(1 for pixel in rows if near(pixel, YELLOW))
            current = sum(1 for pixel in rows if near(pixel, CURRENT, 20))
            # A highlighted word in 40-pixel type covers a few thousand pixels.
            lines.append("all" if yellow > 1000 else "current" if current > 1000 else None)
        return lines

    def test_every_match_is_highlighted_and_the_current_one_stands_out(self):
        self.fixture.page("/", FIND_PAGE)
        program = self.start(extra_env=self.bus.program_env())
        self.report("height")
        x, y, width, height = program.geometry()
        self.display.xdotool("mousemove", str(x + width // 2), str(y + height - 40))
        self.assertEqual(self.matches(program), [None] * 5)
        self.display.xdotool("key", "--clearmodifiers", "ctrl+f")
        self.wait_until(lambda: self.find_bar_shown(program), 30, "no find bar appeared")
        self.display.xdotool("type", "--delay", "50", "beam")
        steps = [(None, ["current", "all", "all", "all", "all"]),
                 ("Return", ["all", "current", "all", "all", "all"]),
                 ("Return", ["all", "all", "current", "all", "all"]),
                 ("shift+Return", ["all", "current", "all", "all", "all"]),
                 ("Escape", [None] * 5)]  # closed, the highlights go
        for key, expected in steps:
            if key is not None:
                self.display.xdotool("key", "--clearmodifiers", key)
            deadline = time.monotonic() + 30
            while self.matches(program) != expected and time.monotonic() < deadline:
                time.sleep(0.1)
            self.assertEqual(self.matches(program), expected, "after %s" % key)


# Every key the page's keydown saw, and every document it shows.
KEYS_PAGE = fixture_server.page_with("""
report('shown', Math.random().toString(36).slice(2));
document.addEventListener('keydown', function (e) {
  if (['Control', 'Shift', 'Alt', 'Meta', 'GroupNext'].indexOf(e.key) >= 0) return;
  report('key', (e.ctrlKey ? 'C-' : '') + e.key);
});
""", "<p>Some text</p>")

# The same page with Ctrl+P on its window menu.
MENU_PAGE = KEYS_PAGE.replace("</body>", """<script>
var shell = window.__corvelShell;
shell.invoke('plugin:menu|new', {kind: 'Menu', options: {items: [
  {kind: 'Submenu', text: 'Page', items: [
    {kind: 'MenuItem', id: 'print', text: 'Print', accelerator: 'Ctrl+P'}]}]}})
  .then(function (menu) {
    return shell.invoke('plugin:menu|set_as_window_menu', {rid: menu.rid});
  }).then(function () { report('installed', 'yes'); });
shell.listen('shell://menu-event', function (event) { report('menu', event.payload.id); });
</script></body>""")


class NonLatinLayoutTest(ScreenTest):
    """A US and a Russian layout, the Russian one chosen (Caps Lock switches, as many set it): the
    keys where F, R and P are on a US keyboard give Cyrillic letters, and still find, reload and
    reach the window menu's Ctrl+P, as in browsers."""

    def setUp(self):
        super().setUp()
        run("setxkbmap", "-layout", "us,ru", "-option", "grp:caps_toggle", env=self.display.env())

    def press(self, *chords):
        subprocess.run([python_with("Xlib"), "-c", _KEYS_SCRIPT, *chords], env=self.display.env(),
                       check=True, timeout=60)

    def keys_since(self, after):
        return [value for name, value in self.fixture.reports[after:] if name == "key"]

    def russian(self, program):
        """Switches to the Russian layout and shows that the page gets its letters."""
        program.window()
        x, y, width, height = program.geometry()
        self.display.xdotool("mousemove", str(x + width // 2), str(y + height - 40))
        after = len(self.fixture.reports)
        self.press("Caps_Lock", "f")
        self.wait_until(lambda: self.keys_since(after), 20, "the page got no key")
        self.assertEqual(self.keys_since(after), ["\u0430"])  # Cyrillic a, where F is

    def test_ctrl_f_and_ctrl_r_by_their_keys(self):
        self.fixture.page("/", KEYS_PAGE)
        program = self.start(extra_env=self.bus.program_env())
        first = self.report("shown")
        self.russian(program)

        after = len(self.fixture.reports)
        self.press("Control_L+f")
        self.wait_until(lambda: self.find_bar_shown(program), 30, "Ctrl+F opened no find bar")
        # The page saw the key first, as the Cyrillic letter it is.
        self.assertEqual(self.keys_since(after), ["C-\u0430"])
        self.press("Escape")
        self.wait_until(lambda: not self.find_bar_shown(program), 30, "the find bar stayed")

        shown = len(self.fixture.report_values("shown"))
        self.press("Control_L+r")
        self.wait_until(lambda: len(self.fixture.report_values("shown")) > shown, 30,
                        "Ctrl+R did not reload")
        self.assertNotEqual(self.fixture.report_values("shown")[-1], first)

    def test_the_window_menus_shortcut_by_its_key(self):
        self.fixture.page("/", MENU_PAGE)
        program = self.start()
        self.report("shown")
        self.assertEqual(self.report("installed"), "yes")
        self.russian(program)
        after = len(self.fixture.reports)
        windows = program.toplevel_windows()
        self.press("Control_L+p")
        self.assertEqual(self.report("menu", after=after), "print")
        # The menu had it, not the page nor the browser's print dialog.
        time.sleep(1)
        self.assertEqual(self.keys_since(after), [])
        self.assertEqual(program.toplevel_windows(), windows)


if __name__ == "__main__":
    unittest.main()
