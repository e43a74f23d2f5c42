"""The window main: address, title, size, placement, minimum size, icon and how a run ends."""

import os
import re
import signal
import unittest

from harness import APP, EngineTest, run


class WindowTest(EngineTest):
    window_manager = True

    def test_opens_the_web_application_url_in_a_centred_titled_window(self):
        program = self.start()
        first = self.fixture.wait_request("/")
        self.assertIsNotNone(first, "the program never asked for its web application")
        self.assertEqual((self.fixture.requests[0].method, self.fixture.requests[0].path),
                         ("GET", "/"))
        window = program.window()
        self.assertEqual(run("xdotool", "getwindowname", window, env=self.display.env()).strip(),
                         "Corvel")
        x, y, width, height = self.wait_until(
            lambda: (lambda g: g if g[2:] == (1280, 820) else None)(program.geometry()),
            message="client area is not 1280 x 820: %s" % (program.geometry(),))
        # Centred on the 1920 x 1080 screen; the frame's title bar may push it down a little.
        self.assertLessEqual(abs(x + width / 2 - 960), 2)
        self.assertLessEqual(abs(y + height / 2 - 540), 40)

        hints = run("xprop", "-id", window, "WM_NORMAL_HINTS", env=self.display.env())
        self.assertIn("program specified minimum size: 900 by 600", hints)
        self.assertNotIn("maximum size", hints)
        icon = run("xprop", "-id", window, "_NET_WM_ICON", env=self.display.env())
        self.assertRegex(icon, r"Icon \(16 x 16\)")

    def test_resizing_stops_at_the_minimum_and_has_no_maximum(self):
        program = self.start()
        window = program.window()
        self.wait_until(lambda: program.geometry()[2:] == (1280, 820))
        self.display.xdotool("windowsize", window, "500", "400")
        self.wait_until(lambda: program.geometry()[2:] == (900, 600),
                        message="not held at the minimum: %s" % (program.geometry(),))
        self.display.xdotool("windowsize", window, "1800", "1000")
        self.wait_until(lambda: program.geometry()[2:] == (1800, 1000),
                        message="could not enlarge: %s" % (program.geometry(),))

    def test_closing_the_window_ends_with_zero(self):
        program = self.start()
        window = program.window()
        self.fixture.wait_request("/")
        program.close()
        self.assertEqual(program.wait(20), 0)
        self.assertEqual(program.stderr().strip(), "")

    def test_a_quit_message_ends_with_zero(self):
        program = self.start()
        program.window()
        program.process.send_signal(signal.SIGTERM)
        self.assertEqual(program.wait(20), 0)


class SmallScreenTest(EngineTest):
    """A screen smaller than the window (800 x 560, no panels): the window opens at the size of
    the screen, in its corner, and its minimum is no larger than the screen either."""
    screen = "800x560x24"

    def test_the_window_and_its_minimum_fit_the_screen(self):
        program = self.start()
        window = program.window()
        self.fixture.wait_request("/")
        self.wait_until(lambda: program.geometry() == (0, 0, 800, 560),
                        message="the window does not fit the screen: %s" % (program.geometry(),))
        hints = run("xprop", "-id", window, "WM_NORMAL_HINTS", env=self.display.env())
        self.assertIn("program specified minimum size: 800 by 560", hints)


class RunTest(EngineTest):

    def test_every_run_draws_another_key(self):
        keys = []
        for _ in range(2):
            program = self.start()
            program.window()
            keys.append(program.bridge_key())
            program.process.send_signal(signal.SIGTERM)
            self.assertEqual(program.wait(20), 0)
        self.assertEqual([len(k) for k in keys], [20, 20])
        self.assertNotEqual(keys[0], keys[1])

    def test_arguments_change_nothing(self):
        program = self.start(args=["--url", "https://localhost:47444/", "about:blank", "-h"])
        window = program.window()
        self.assertIsNotNone(self.fixture.wait_request("/"))
        self.assertEqual(run("xdotool", "getwindowname", window, env=self.display.env()).strip(),
                         "Corvel")
        self.assertEqual(self.fixture.paths("site"), [])
        self.assertEqual(self.fixture.paths("app")[0], "/")
        self.assertEqual(program.geometry()[2:], (1280, 820))

    def test_a_display_that_cannot_be_opened_fails_the_start(self):
        program = self.start(extra_env={"DISPLAY": ":4999"})
        self.assertEqual(program.wait(20), 101)
        lines = program.stderr().splitlines()
        self.assertEqual(lines, ["error while running Corvel: failed to initialize GTK: "
                                 "cannot open the display"])

    def test_the_profile_folder_is_made_under_the_user_data_folder(self):
        program = self.start()
        program.window()
        self.fixture.wait_request("/")
        self.assertTrue(os.path.isdir(program.profile))


if __name__ == "__main__":
    unittest.main()
