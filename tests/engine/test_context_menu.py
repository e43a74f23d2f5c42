"""The engine's own context menu in the page: the window never opens another window, so its menu
offers nothing that would ("Open Link in New Window", "Open Image in New Window", ...); what it
keeps works, and "Open Link" opens the link in this window."""

import json
import unittest

from harness import EngineTest, find_nodes, fixture_server, on_screen

# A link, an image and an image in a link (whose menu has the link's and the image's items).
PAGE = fixture_server.page_with("""
function centre(id) {
  var box = document.getElementById(id).getBoundingClientRect();
  return {x: box.left + box.width / 2, y: box.top + box.height / 2};
}
report('shown', {path: location.pathname, link: centre('link'), image: centre('image'),
                 'linked image': centre('linked'), height: innerHeight});
""", "<style>body{margin:0;font-size:32px}</style>"
     "<p><a id='link' href='/second'>a link to follow</a></p>"
     "<p><img id='image' width='80' height='80' src='data:image/svg+xml,"
     "%3Csvg xmlns=%22http://www.w3.org/2000/svg%22 width=%2280%22 height=%2280%22%3E"
     "%3Crect width=%2280%22 height=%2280%22 fill=%22red%22/%3E%3C/svg%3E'>"
     "<a href='/second'><img id='linked' width='80' height='80' src='/picture.svg'></a></p>")


class ContextMenuTest(EngineTest):
    window_manager = True

    def menu_items(self, program):
        """The items and separators of the menu on the screen, in their order."""
        return [node for node in find_nodes(self.bus.tree(program.process.pid))
                if node["role"] in ("menu item", "separator") and on_screen(node)]

    def open_menu(self, program, shown, target, expected):
        x, y, _, height = program.geometry()
        top = y + height - shown["height"]  # the view fills the window below the menu bar
        point = shown[target]
        self.display.xdotool("mousemove", str(int(x + point["x"])), str(int(top + point["y"])),
                             "click", "3")
        return self.wait_until(
            lambda: (lambda items: items if set(expected) <= {n["name"] for n in items}
                     else None)(self.menu_items(program)),
            30, "the %s's context menu did not open with %r" % (target, expected))

    def test_nothing_in_the_menu_opens_a_new_window_and_open_link_stays_here(self):
        self.fixture.page("/", PAGE)
        self.fixture.page("/picture.svg", "<svg xmlns='http://www.w3.org/2000/svg' width='80' "
                          "height='80'><rect width='80' height='80' fill='blue'/></svg>",
                          headers={"Content-Type": "image/svg+xml"})
        self.fixture.page("/second", fixture_server.page_with(
            "report('shown', {path: location.pathname});"))
        program = self.start(extra_env=self.bus.program_env())
        shown = json.loads(self.fixture.wait_report("shown"))
        program.window()
        windows = program.toplevel_windows()
        cases = (("image", ["Copy Image"]), ("linked image", ["Open Link", "Copy Image"]),
                 ("link", ["Open Link"]))
        for target, kept in cases:
            items = self.open_menu(program, shown, target, kept)
            names = [node["name"] for node in items]
            self.assertEqual([name for name in names if "New Window" in name], [], names)
            # No separator left at either end of the menu, nor two together.
            roles = [node["role"] for node in items]
            self.assertNotIn("separator", (roles[0], roles[-1]), names)
            self.assertNotIn(("separator", "separator"), list(zip(roles, roles[1:])), names)
            if target != "link":
                self.display.xdotool("key", "Escape")
                self.wait_until(lambda: not self.menu_items(program), 30, "the menu stayed")
                continue
            # "Open Link" opens the link in this window.
            item = [node for node in items if node["name"] == "Open Link"][0]
            left, top, width, height = item["extents"]
            mark = len(self.fixture.reports)
            self.display.xdotool("mousemove", str(left + width // 2), str(top + height // 2),
                                 "click", "1")
        after = self.fixture.wait_report("shown", after=mark, timeout=30)
        self.assertEqual(json.loads(after), {"path": "/second"})
        self.assertEqual(program.toplevel_windows(), windows)


if __name__ == "__main__":
    unittest.main()
