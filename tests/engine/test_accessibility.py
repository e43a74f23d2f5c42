"""The shell's own parts as a screen reader, a keyboard user and a dark theme meet them, in the real
program. Read through AT-SPI: a permission question and a finished download each show a bar named
by its message, announced as a notification when it shows, every control of it named; F6 and
Shift+F6 move the focus from the page to each bar and back. Seen on screen: the error page is
dark under a dark theme and light under a light one, its text readable on its card in both."""

import json
import os
import subprocess
import unittest

from harness import APP, EngineTest, find_nodes, gi_python, on_screen
from server import page_with

# Prints the AT-SPI events "a widget came on screen" of one process as JSON lines, "ready" first.
LISTENER = r"""
import json, sys
import gi
gi.require_version("Atspi", "2.0")
from gi.repository import Atspi
pid = int(sys.argv[1]) if len(sys.argv) > 1 else None
def shown(event):
    source = event.source
    try:
        print(json.dumps({"pid": source.get_process_id(), "role": source.get_role_name(),
                          "name": source.get_name(), "showing": event.detail1}), flush=True)
    except Exception:
        pass
listener = Atspi.EventListener.new(shown)
listener.register("object:state-changed:showing")
print('"ready"', flush=True)
Atspi.event_main()
"""

# The path from the application of process argv[1] to the widget that has the keyboard focus, as
# [role, name] pairs, or null.
FOCUS = r"""
import json, sys
import gi
gi.require_version("Atspi", "2.0")
from gi.repository import Atspi
def find(accessible, path, depth):
    here = path + [[accessible.get_role_name(), accessible.get_name()]]
    if accessible.get_state_set().contains(Atspi.StateType.FOCUSED):
        return here
    if here[-1][0] == "document web" or depth > 16:
        return None
    for i in range(accessible.get_child_count()):
        child = accessible.get_child_at_index(i)
        found = child is not None and find(child, here, depth + 1)
        if found:
            return found
    return None
desktop = Atspi.get_desktop(0)
found = None
for i in range(desktop.get_child_count()):
    application = desktop.get_child_at_index(i)
    if application is not None and application.get_process_id() == int(sys.argv[1]):
        found = find(application, [], 0)
print(json.dumps(found))
"""

PAGE = r"""
window.addEventListener('focus', function () { report('page-focus', 'in'); });
window.addEventListener('blur', function () { report('page-focus', 'out'); });
navigator.geolocation.getCurrentPosition(function () {}, function () {}, {timeout: 600000});
report('loaded', 'yes').then(function () { document.getElementById('notes').click(); });
"""

NOTES = b"site notes\n"

# Writes what an X window shows: "width height rowstride channels" on a line, then the pixels.
GRAB = r"""
import sys
import gi
gi.require_version("Gdk", "3.0")
gi.require_version("GdkX11", "3.0")
from gi.repository import Gdk, GdkX11
window = GdkX11.X11Window.foreign_new_for_display(Gdk.Display.get_default(), int(sys.argv[1]))
image = Gdk.pixbuf_get_from_window(window, 0, 0, window.get_width(), window.get_height())
sys.stdout.buffer.write(b"%d %d %d %d\n" % (image.get_width(), image.get_height(),
                                            image.get_rowstride(), image.get_n_channels()))
sys.stdout.buffer.write(image.get_pixels())
"""


def luminance(colour):
    """Relative luminance of an (r, g, b) colour, as contrast ratios are reckoned."""
    def channel(value):
        value /= 255
        return value / 12.92 if value <= 0.03928 else ((value + 0.055) / 1.055) ** 2.4
    r, g, b = (channel(value) for value in colour)
    return 0.2126 * r + 0.7152 * g + 0.0722 * b


def contrast(one, other):
    light, dark = sorted((luminance(one), luminance(other)), reverse=True)
    return (light + 0.05) / (dark + 0.05)


class ErrorPageThemeTest(EngineTest):

    def colours(self, program):
        """How many pixels of each colour the page (the window below its menu bar) shows."""
        image = subprocess.run([gi_python(), "-W", "ignore", "-c", GRAB, program.window()],
                               env=self.display.env(), stdout=subprocess.PIPE,
                               stderr=subprocess.DEVNULL, timeout=30).stdout
        header, _, pixels = image.partition(b"\n")
        if len(header.split()) != 4:
            return {}
        width, height, stride, channels = map(int, header.split())
        counts = {}
        for y in range(height // 5, height):
            row = pixels[stride * y:stride * y + channels * width]
            for x in range(0, len(row), channels):
                colour = tuple(row[x:x + 3])
                counts[colour] = counts.get(colour, 0) + 1
        return counts

    def test_the_error_page_follows_a_dark_and_a_light_theme(self):
        self.fixture.stop()
        for theme, dark in (("Adwaita:dark", True), ("Adwaita", False)):
            with self.subTest(theme=theme):
                home = os.path.join(self.home, theme)
                program = self.start(extra_env={"GTK_THEME": theme}, home=home)
                text = self.wait_until(lambda: [line for line in program.stdout().splitlines()
                                                if line.startswith("shell-test: error-page ")],
                                       message="no error page: " + program.stdout())[0]
                self.assertIn("cannot connect", text)
                self.assertIn("Try again", text)

                # Drawn once its card and the text on it are on screen.
                def drawn():
                    counts = self.colours(program)
                    common = sorted(counts, key=counts.get, reverse=True)
                    if len(common) < 2:
                        return None
                    page, card = common[:2]
                    # Text is grey, whatever the theme; the button is coloured.
                    text = sum(n for colour, n in counts.items()
                               if max(colour) - min(colour) < 40 and contrast(colour, card) >= 7)
                    return (page, card, text) if text > 300 else None
                page, card, _ = self.wait_until(drawn, timeout=30,
                                                message="the error page was not drawn readably")
                for colour in (page, card):
                    if dark:
                        self.assertLess(luminance(colour), 0.05, colour)
                    else:
                        self.assertGreater(luminance(colour), 0.85, colour)
            # One at a time: a second one would hand its start to the first.
            program.stop()


class BarAccessibilityTest(EngineTest):
    window_manager = True

    def setUp(self):
        super().setUp()
        config = os.path.join(self.home, "config")
        os.makedirs(config)
        with open(os.path.join(config, "user-dirs.dirs"), "w") as dirs:
            dirs.write('XDG_DOWNLOAD_DIR="$HOME/Saved files"\n')
        self.fixture.page("/notes.txt", NOTES, headers={
            "Content-Type": "text/plain",
            "Content-Disposition": 'attachment; filename="notes.txt"'})
        self.fixture.page("/", page_with(PAGE, "<a id='notes' href='/notes.txt'>notes</a>"))

    def listen(self):
        """The lines of a running listener of "showing" events, read as they come."""
        listener = subprocess.Popen([gi_python(), "-W", "ignore", "-c", LISTENER],
                                    env=self.bus.env(), text=True, stdout=subprocess.PIPE,
                                    stderr=subprocess.DEVNULL)
        self.addCleanup(listener.wait, 10)
        self.addCleanup(listener.kill)
        lines = []
        os.set_blocking(listener.stdout.fileno(), False)

        def read():
            while True:
                line = listener.stdout.readline()
                if not line:
                    return lines
                lines.append(json.loads(line))
        self.wait_until(lambda: "ready" in read(), message="the AT-SPI listener never started")
        return read

    def focus(self, program):
        result = subprocess.run([gi_python(), "-W", "ignore", "-c", FOCUS,
                                 str(program.process.pid)], env=self.bus.env(), text=True,
                                stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, timeout=60)
        return json.loads(result.stdout) if result.returncode == 0 else None

    def bars(self, program):
        """The bars on screen: (name, their labels' text, their buttons), once there are two and
        the download's is finished (it has its buttons then)."""
        def find():
            tree = self.bus.tree(program.process.pid)
            found = []
            for bar in find_nodes(tree, "notification"):
                if not on_screen(bar):
                    continue
                buttons = [node for node in find_nodes(bar) if "button" in node["role"]
                           and on_screen(node)]
                labels = [node["name"] for node in find_nodes(bar, "label") if on_screen(node)
                          and not any(node in find_nodes(button) for button in buttons)]
                found.append((bar["name"], " ".join(labels), buttons))
            finished = any("notes.txt" in text and len(buttons) >= 2
                           for _, text, buttons in found)
            return found if len(found) == 2 and finished else None
        return self.wait_until(find, timeout=60, message="the two bars never showed")

    def test_bars_are_named_announced_and_reached_with_f6(self):
        shown = self.listen()
        program = self.start(extra_env=self.bus.program_env())
        self.assertIsNotNone(self.fixture.wait_report("loaded", timeout=30))
        bars = self.bars(program)
        question = "%s wants to know your location." % APP
        for name, text, buttons in bars:
            # Named by what it says, not by its kind.
            self.assertEqual(name, text)
            self.assertNotIn(name, ("Information", "Question", "", None))
            for button in buttons:
                self.assertTrue(button["name"], "a control without a name in %r" % name)
        controls = {name: sorted(b["name"] for b in buttons) for name, _, buttons in bars}
        self.assertEqual(controls.pop(question, None), ["Allow", "Block", "Close"], controls)
        [(download, controls)] = controls.items()
        self.assertIn("notes.txt", download)
        self.assertEqual(controls, ["Clear", "Open", "Show in folder"])

        # Each bar was announced as a notification under a message of its own when it showed
        # (the download's under the one it had then), the question once.
        def announced():
            events = [e for e in shown() if e != "ready" and e["pid"] == program.process.pid
                      and e["role"] == "notification" and e["showing"]]
            names = [e["name"] for e in events]
            return events if question in names and set(names) - {question} else None
        names = [e["name"] for e in self.wait_until(
            announced, timeout=30, message="the bars were not announced: %r" % shown())]
        self.assertEqual(names.count(question), 1, names)
        for name in names:
            self.assertNotIn(name, ("Information", "Question", "", None))

        # From the page, F6 reaches each bar in turn (top down, as the tree lists them) and comes
        # back; Shift+F6 goes the other way.
        x, y, width, height = program.geometry()
        self.display.xdotool("mousemove", str(x + width // 2), str(y + height - 40), "click", "1")
        for keys, bar in (("F6", 0), ("F6", 1), ("F6", None), ("shift+F6", 1), ("shift+F6", 0)):
            before = len(self.fixture.report_values("page-focus"))
            self.display.xdotool("key", "--clearmodifiers", keys)
            if bar is None:
                self.wait_until(lambda: self.fixture.report_values("page-focus")[before:][-1:]
                                == ["in"], message="F6 did not go back to the page")
                continue
            expected = bars[bar][0]

            def reached():
                path = self.focus(program)
                return path if path and ["notification", expected] in path else None
            path = self.wait_until(reached, message="%s did not reach %r: focus at %r" % (
                keys, expected, self.focus(program)))
            self.assertIn("button", path[-1][0])


if __name__ == "__main__":
    unittest.main()
