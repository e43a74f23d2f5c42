"""What only a test program of the GTK backend carries (its test hooks, shell/gtk/hooks): the pipe it
hands its bridge key to, the lines it prints for tests, the bridge call that names its own key, the
data it keeps on a view, and the fixture's certificate. A shipped program has none of them."""

TEST_PROGRAM_MARKS = (
    b"CORVEL_TEST_KEY_FD",
    b"shell-test: ",
    b"__corvelShell:test-raw",
    b"shell-test-error-pages",
    b"fixture/cert.pem",
)


def marks_in(path):
    """The marks found in the program at `path`."""
    with open(path, "rb") as stream:
        program = stream.read()
    return [mark for mark in TEST_PROGRAM_MARKS if mark in program]
