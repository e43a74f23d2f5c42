"""The shell's own texts in the user's language, in the real program: under a German locale
the error page and the find bar speak German, while what the page receives keeps its words."""

import json
import os
import shutil
import subprocess
import tempfile
import unittest

from harness import APP_PORT, EngineTest, find_nodes, fixture_server, on_screen

PAGE = fixture_server.page_with(
    "addEventListener('load', function () { report('loaded', navigator.language); });",
    "<p>Ein Balken, noch ein Balken.</p>")


class GermanTest(EngineTest):
    window_manager = True

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        # A locale compiled for the test, outside the system's (LOCPATH).
        cls.locales = tempfile.mkdtemp(prefix="corvel-locales-")
        subprocess.run(["localedef", "-i", "de_DE", "-f", "UTF-8",
                        os.path.join(cls.locales, "de_DE.UTF-8")], check=True,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.locales, ignore_errors=True)
        super().tearDownClass()

    def german(self, extra=None):
        env = {"LANG": "de_DE.UTF-8", "LC_ALL": "", "LANGUAGE": "", "LOCPATH": self.locales}
        env.update(extra or {})
        return env

    def shell_lines(self, program, prefix):
        return [line[len(prefix):] for line in program.stdout().splitlines()
                if line.startswith(prefix)]

    def test_the_error_page_speaks_german(self):
        self.fixture.stop()
        program = self.start(extra_env=self.german())
        text = json.loads(self.wait_until(
            lambda: self.shell_lines(program, "shell-test: error-page "), 30,
            "no error page: " + program.stdout())[0])
        self.assertIn("Corvel kann keine Verbindung herstellen", text)
        self.assertIn("Der Server 127.0.0.1:%d ist nicht erreichbar." % APP_PORT, text)
        self.assertIn("Erneut versuchen", text)
        self.assertNotIn("Try again", text)

    def test_the_find_bar_speaks_german_and_the_page_keeps_its_language(self):
        self.fixture.page("/", PAGE)
        program = self.start(extra_env=self.german(self.bus.program_env()))
        self.assertEqual(self.fixture.wait_report("loaded"), "de-DE")
        program.window()
        x, y, width, height = program.geometry()
        self.display.xdotool("mousemove", str(x + width // 2), str(y + height - 40))
        self.display.xdotool("key", "--clearmodifiers", "ctrl+f")

        def bar():
            tree = self.bus.tree(program.process.pid)
            return [node for node in find_nodes(tree, name="Suchleiste schließen")
                    if on_screen(node)]
        self.wait_until(bar, 30, "no German find bar appeared")
        self.display.xdotool("type", "--delay", "50", "balken")

        def count():
            return [node["name"] for node in find_nodes(self.bus.tree(program.process.pid),
                                                        "label")
                    if node["name"].endswith("Treffer")]
        self.wait_until(lambda: count() == ["2 Treffer"], 30,
                        "the find bar did not count in German: %r" % count())


if __name__ == "__main__":
    unittest.main()
