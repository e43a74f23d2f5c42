#!/usr/bin/env python3
"""Sizes of the shipped programs and of the artefacts made from them, as `tools/dev package`
leaves them in the build trees: a figure to watch from release to release, not a test.

  python3 bench/artefact_sizes.py [--build build]

Each program is measured as shipped (stripped); an artefact that was not built is said to be
missing.
"""

import argparse
import glob
import os

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.dirname(HERE)

# What to measure: a label and a pattern under the build folder.
ARTEFACTS = (
    ("Linux program, stripped (in the Debian package)", "linux-package/src/corvel"),
    ("Debian package", "linux-package/*.deb"),
    ("Windows program, stripped (in the installer)", "windows-package/src/corvel.exe"),
    ("Windows installer", "windows-package/*-setup.exe"),
)


def human(size):
    return "%.0f KiB" % (size / 1024) if size < 1024 * 1024 else "%.2f MiB" % (size / 1024 ** 2)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", default=os.path.join(SOURCE, "build"),
                        help="the folder that holds the build trees")
    options = parser.parse_args()
    for label, pattern in ARTEFACTS:
        found = sorted(glob.glob(os.path.join(options.build, pattern)))
        if not found:
            print("%-50s missing (%s)" % (label, pattern))
        for path in found:
            size = os.path.getsize(path)
            print("%-50s %10d bytes  %9s  %s" % (label, size, human(size),
                                                 os.path.relpath(path, options.build)))


if __name__ == "__main__":
    main()
