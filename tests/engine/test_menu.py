"""The Help menu of the window main, its two commands and the About box, used like a user would.

The menu and the About box are read through the accessibility tree (AT-SPI) and used with real
pointer clicks and key presses at the places that tree gives.
"""

import os
import time
import unittest

from harness import SITE, EngineTest, SessionBus, find_nodes, on_screen, run
from server import page_with

HELP_ENTRIES = [("menu item", "About Corvel"), ("menu item", "About Corvel (full page)"),
                ("separator", ""), ("menu item", "Corvel Website")]

ABOUT_TEXT = ("Name: Corvel\n"
              "Version: 0.1.0\n"
              "Authors: Dana Whitfield\n"
              "Website: " + SITE[len("https://"):] + " " + SITE + "\n"
              "\n"
              "Built for the trades \u2014 one platform for mechanical, electrical and plumbing "
              "contractors\n"
              "\n"
              "\u00a9 2026 Corvel Technologies Inc.\n")

# Set to a folder to keep screenshots of the open menu and of the About box.
SCREENSHOTS = os.environ.get("CORVEL_TEST_SCREENSHOTS")

WAIT_FOR_PATCH = """
(function poll() {
  if (window.__corvelBlankPatch === 1) report('patched', location.origin);
  else setTimeout(poll, 50);
})();
"""


class MenuTest(EngineTest):
    """A program whose widgets are readable on a session bus of the test's own."""

    def setUp(self):
        super().setUp()
        self.bus = SessionBus(self.display).__enter__()
        self.addCleanup(self.bus.__exit__, None, None, None)

    def start_readable(self):
        program = self.start(extra_env=self.bus.program_env())
        program.window()
        self.program = program
        return program

    def tree(self):
        return self.bus.tree(self.program.process.pid)

    def wait_tree(self, find, timeout=30, message="not found in the accessibility tree"):
        """The first truthy find(tree); fails after `timeout` seconds."""
        return self.wait_until(lambda: find(self.tree()), timeout=timeout, message=message)

    def click(self, node):
        x, y, width, height = node["extents"]
        self.display.xdotool("mousemove", str(x + width // 2), str(y + height // 2),
                             "click", "1")

    def menu_bar(self, tree):
        frames = find_nodes(tree, "frame", "Corvel")
        bars = find_nodes(frames[0], "menu bar") if frames else []
        return bars[0] if bars and any(on_screen(child) for child in bars[0]["children"]) else None

    def use_menu(self, label):
        """Opens Help with a click and clicks the entry `label`."""
        help_menu = self.wait_tree(self.menu_bar, message="no menu bar")["children"][0]
        for _ in range(3):
            self.click(help_menu)
            deadline = time.monotonic() + 10
            while time.monotonic() < deadline:
                shown = [node for node in find_nodes(self.tree(), "menu item", label)
                         if on_screen(node)]
                if shown:
                    self.click(shown[0])
                    return
                time.sleep(0.1)
        self.fail("the Help menu did not open")

    def screenshot(self, name):
        if SCREENSHOTS:
            os.makedirs(SCREENSHOTS, exist_ok=True)
            run("import", "-window", "root", os.path.join(SCREENSHOTS, name),
                env=self.display.env())


class HelpMenuTest(MenuTest):

    def test_the_menu_bar_holds_help_with_four_entries_and_no_shortcuts(self):
        self.start_readable()
        bar = self.wait_tree(self.menu_bar, message="no menu bar on the window Corvel")
        self.assertEqual([(child["role"], child["name"]) for child in bar["children"]],
                         [("menu", "Help")])
        help_menu = bar["children"][0]
        self.assertEqual([(child["role"], child["name"]) for child in help_menu["children"]],
                         HELP_ENTRIES)
        # An access key or an accelerator would show as a key binding ("<Alt>h", "<Control>q").
        for node in [help_menu] + help_menu["children"]:
            self.assertTrue(all(keys == "" for keys in node["keys"]), node)

        # Opened, the entries stand one below the other in that order.
        self.click(help_menu)

        def open_entries(tree):
            bar = self.menu_bar(tree)
            entries = [node for node in find_nodes(bar) if bar
                       and node["role"] in ("menu item", "separator") and on_screen(node)]
            return entries if len(entries) == 4 else None

        shown = self.wait_tree(open_entries, message="the Help menu did not open")
        self.assertEqual([(node["role"], node["name"]) for node in shown], HELP_ENTRIES)
        tops = [node["extents"][1] for node in shown]
        self.assertEqual(tops, sorted(tops))
        self.assertLess(shown[2]["extents"][3], shown[1]["extents"][3], "the separator is a line")
        self.screenshot("help-menu-open.png")
        self.display.xdotool("key", "Escape")

    def test_the_commands_take_the_window_to_the_about_page_and_the_public_site(self):
        self.fixture.page("/", page_with(WAIT_FOR_PATCH), site="site")
        self.start_readable()
        self.assertIsNotNone(self.fixture.wait_request("/"))

        self.use_menu("About Corvel (full page)")
        self.assertIsNotNone(self.fixture.wait_request("/app/about", timeout=30),
                             "about_page did not open /app/about of the web application")
        self.use_menu("Corvel Website")
        self.assertIsNotNone(self.fixture.wait_request("/", site="site", timeout=30),
                             "website did not open the public web site")
        # The public site's page was patched as well: every finished load is, whatever its origin.
        self.assertEqual(self.fixture.wait_report("patched", timeout=30), SITE)
        # The path is resolved against the page that is shown: now the public site's.
        self.use_menu("About Corvel (full page)")
        self.assertIsNotNone(self.fixture.wait_request("/app/about", site="site", timeout=30))
        # Used again on the About page, it loads the page again.
        self.use_menu("About Corvel (full page)")
        self.assertIsNotNone(self.fixture.wait_for(
            lambda: self.fixture.paths("site").count("/app/about") == 2, timeout=30))

        self.assertEqual(self.fixture.paths("app"), ["/", "/app/about"])
        self.assertEqual(self.fixture.paths("site"), ["/", "/app/about", "/app/about"])


class AboutBoxTest(MenuTest):
    window_manager = True  # for the close box

    def about_window(self):
        """The X id of the program's window titled About Corvel, or None."""
        ids = self.display.xdotool("search", "--all", "--onlyvisible", "--pid",
                                   str(self.program.process.pid), "--name", "^About Corvel$",
                                   check=False).split()
        return ids[0] if ids else None

    def open_about_box(self):
        self.use_menu("About Corvel")
        window = self.wait_until(self.about_window, timeout=30, message="no About box")
        box = self.wait_tree(lambda tree: find_nodes(tree, "alert", "About Corvel"),
                             message="the About box is not in the accessibility tree")[0]
        return window, box

    def wait_dismissed(self, how):
        self.wait_until(lambda: self.about_window() is None, timeout=30,
                        message="%s did not dismiss the About box" % how)
        self.wait_tree(lambda tree: tree is not None and not find_nodes(tree, "alert"),
                       message="the About box is still in the accessibility tree")

    def test_the_about_box_shows_the_metadata_and_leaves_the_page_running(self):
        self.fixture.page("/", page_with(
            "var n = 0; setInterval(function () { report('tick', String(++n)); }, 200);"))
        program = self.start_readable()

        window, box = self.open_about_box()
        self.screenshot("about-box.png")
        labels = [node["name"] for node in find_nodes(box, "label") if node["name"]]
        self.assertEqual(labels, [ABOUT_TEXT])
        self.assertEqual(len(find_nodes(box, "icon")), 1, "the information icon")
        self.assertEqual([node["name"] for node in find_nodes(box, "push button")], ["OK"])
        transient = run("xprop", "-id", window, "WM_TRANSIENT_FOR", env=self.display.env())
        self.assertEqual(int(transient.split("#")[1], 16), int(program.window()),
                         "the box belongs to the window whose menu was used")

        # The page keeps running while the box is open.
        ticks = len(self.fixture.report_values("tick"))
        self.assertTrue(self.fixture.wait_for(
            lambda: len(self.fixture.report_values("tick")) >= ticks + 3, timeout=30))
        self.assertIsNotNone(self.about_window())

        self.display.xdotool("windowactivate", "--sync", window, "key", "Escape")
        self.wait_dismissed("Esc")

        _, box = self.open_about_box()
        self.click(find_nodes(box, "push button", "OK")[0])
        self.wait_dismissed("OK")

        window, _ = self.open_about_box()
        run("wmctrl", "-i", "-c", window, env=self.display.env())
        self.wait_dismissed("the close box")

        # The box opens nothing, and its item is no command of the program.
        self.assertEqual(self.fixture.paths("app"), ["/"])
        self.assertEqual(self.fixture.paths("site"), [])
        self.assertIsNone(program.process.poll())


if __name__ == "__main__":
    unittest.main()
