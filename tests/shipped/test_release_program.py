"""The release program (preset `release`, the one `tools/dev run` builds and runs) carries no test
hook, while the test program carries each of them, which shows that the search finds them."""

import os
import unittest

from marks import TEST_PROGRAM_MARKS, marks_in

RELEASE_PROGRAM = os.environ["CORVEL_RELEASE_PROGRAM"]
TEST_PROGRAM = os.environ["CORVEL_PROGRAM"]


class ReleaseProgramTest(unittest.TestCase):
    def test_the_test_program_carries_every_mark(self):
        self.assertEqual(marks_in(TEST_PROGRAM), list(TEST_PROGRAM_MARKS))

    def test_the_release_program_carries_none(self):
        self.assertTrue(os.path.isfile(RELEASE_PROGRAM),
                        "build the release preset first: " + RELEASE_PROGRAM)
        self.assertEqual(marks_in(RELEASE_PROGRAM), [])
        # It is the program, with its shipped hooks in place of the test ones.
        with open(RELEASE_PROGRAM, "rb") as stream:
            self.assertIn(b"corvel-page-transport", stream.read())


if __name__ == "__main__":
    unittest.main()
