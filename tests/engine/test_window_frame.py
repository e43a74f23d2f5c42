"""The window with the frame a window manager (openbox) puts around it: on a screen smaller than
the window it opens as large as fits, title bar and borders inside the work area, and its minimum
fits as well; on a large screen it opens at its size, centred with its frame."""

import re
import unittest

from harness import EngineTest, run


class FramedWindowTest(EngineTest):
    window_manager = True

    def frame(self, window):
        """_NET_FRAME_EXTENTS of the window: left, right, top, bottom."""
        text = run("xprop", "-id", window, "_NET_FRAME_EXTENTS", env=self.display.env())
        found = re.search(r"= (\d+), (\d+), (\d+), (\d+)", text)
        return tuple(int(value) for value in found.groups()) if found else None

    def work_area(self):
        text = run("xprop", "-root", "_NET_WORKAREA", env=self.display.env())
        return tuple(int(value) for value in re.findall(r"\d+", text.split("=", 1)[1])[:4])

    def outer(self, program):
        """(x, y, width, height) of the window with its frame, once the frame is there."""
        window = program.window()
        frame = self.wait_until(lambda: self.frame(window), 20, "the window got no frame")
        left, right, top, bottom = frame
        x, y, width, height = program.geometry()
        return x - left, y - top, width + left + right, height + top + bottom


class SmallScreenFrameTest(FramedWindowTest):
    # A 1366 x 768 laptop at 125 %.
    screen = "1093x614x24"

    def test_the_window_and_its_frame_fill_the_work_area_and_no_more(self):
        program = self.start()
        window = program.window()
        self.fixture.wait_request("/")
        area = self.work_area()
        self.assertEqual(area, (0, 0, 1093, 614))
        # The wanted 1280 x 820 does not fit: the window takes the whole work area, frame and all.
        self.wait_until(lambda: self.outer(program) == area, 20,
                        "the framed window is %r, the work area %r" % (self.outer(program), area))
        left, right, top, bottom = self.frame(window)
        self.assertGreater(top, 0)  # a title bar, which the window had to make room for
        hints = run("xprop", "-id", window, "WM_NORMAL_HINTS", env=self.display.env())
        minimum = re.search(r"minimum size: (\d+) by (\d+)", hints).groups()
        self.assertEqual((int(minimum[0]), int(minimum[1])), (900, 614 - top - bottom))


class LargeScreenFrameTest(FramedWindowTest):

    def test_the_window_keeps_its_size_and_is_centred_with_its_frame(self):
        program = self.start()
        self.fixture.wait_request("/")
        self.wait_until(lambda: program.geometry()[2:] == (1280, 820), 20,
                        "client area is not 1280 x 820: %s" % (program.geometry(),))
        x, y, width, height = self.outer(program)
        self.assertLessEqual(abs(x + width / 2 - 960), 1, (x, y, width, height))
        self.assertLessEqual(abs(y + height / 2 - 540), 1, (x, y, width, height))


if __name__ == "__main__":
    unittest.main()
