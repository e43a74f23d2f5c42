"""The program as an application of the desktop session: the identifier as its windows' class and
app id and as its name on the session bus; a second start that hands over to the running one;
and a run without a session bus, which goes on alone."""

import contextlib
import os
import unittest

from harness import IDENTIFIER, EngineTest
from desktop import (CoveringWindow, application_id, bus_name_owner_pid, in_front, window_class,
                     window_state, x_id)


class ApplicationTest(EngineTest):
    window_manager = True

    def test_windows_and_the_bus_name_carry_the_identifier(self):
        program = self.start()
        window = program.window()
        self.assertEqual(window_class(self.display, window), (IDENTIFIER, IDENTIFIER))
        self.assertEqual(application_id(self.display, window), IDENTIFIER)
        self.assertEqual(bus_name_owner_pid(self.bus, IDENTIFIER), program.process.pid)

    def test_a_second_start_brings_the_first_window_to_the_front_and_ends_with_zero(self):
        # How the first window is out of sight when the second start comes.
        @contextlib.contextmanager
        def minimized(window):
            self.display.xdotool("windowminimize", str(window))
            self.wait_until(lambda: window_state(self.display, window) == "Iconic",
                            message="the window was not minimized")
            yield

        def covered(window):
            return CoveringWindow(self.display)

        for name, hidden in (("covered", covered), ("minimized", minimized)):
            with self.subTest(name):
                # The first run of the earlier case loaded "/" too: wait for this run's own load.
                earlier = len(self.fixture.requests)
                first = self.start()
                try:
                    self.hand_over_while(hidden, first, earlier)
                finally:
                    first.stop()

    def hand_over_while(self, hidden, first, earlier):
        window = x_id(first.window())
        self.assertIsNotNone(self.fixture.wait_request("/", after=earlier))
        loads = self.fixture.paths("app").count("/")
        with hidden(window):
            self.assertFalse(in_front(self.display, window))
            second = self.start()
            # A limit that only keeps a broken hand-over from hanging the test.
            self.assertEqual(second.wait(20), 0)
            self.assertEqual(second.stderr(), "")
            self.wait_until(lambda: in_front(self.display, window),
                            message="the first window did not come to the front")
            self.assertEqual(window_state(self.display, window), "Normal")
        # The first run goes on with the same window; the second loaded nothing.
        self.assertIsNone(first.process.poll())
        self.assertEqual([x_id(w) for w in first.toplevel_windows()], [window])
        self.assertEqual(self.fixture.paths("app").count("/"), loads)
        self.assertEqual(bus_name_owner_pid(self.bus, IDENTIFIER), first.process.pid)
        first.close()
        self.assertEqual(first.wait(20), 0)

    def test_without_a_session_bus_each_start_runs_alone(self):
        no_bus = {"DBUS_SESSION_BUS_ADDRESS": "unix:path=" + os.path.join(self.home, "no-bus")}
        first = self.start(extra_env=no_bus)
        first_window = first.window()
        self.assertIsNotNone(self.fixture.wait_request("/"))
        self.assertEqual(window_class(self.display, first_window), (IDENTIFIER, IDENTIFIER))
        # With no bus to find the first run on, a second start (of another user's profile here)
        # opens a window of its own.
        other_home = os.path.join(self.home, "other")
        os.makedirs(other_home)
        second = self.start(extra_env=no_bus, home=other_home)
        second_window = second.window()
        self.assertNotEqual(second_window, first_window)
        self.assertIsNone(first.process.poll())
        for program in (second, first):
            program.close()
            self.assertEqual(program.wait(20), 0)
            self.assertEqual(program.stderr().strip(), "")


if __name__ == "__main__":
    unittest.main()
