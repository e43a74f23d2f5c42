#!/usr/bin/env python3
"""Sizes of the shipped programs and of the artefacts made from them, as `tools/dev package`
leaves them in the build trees: a figure to watch from release to release, not a test.

  python3 bench/artefact_sizes.py [--build build]

Each program is measured as shipped (stripped); an artefact that was not built is said to be
missing. Below each program come its sections of 1 KiB or more (binutils' `size -A`, the mingw-w64
one for the Windows program), largest first.
"""

import argparse
import glob
import os
import shutil
import subprocess

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.dirname(HERE)

# What to measure: a label and a pattern under the build folder.
ARTEFACTS = (
    ("Linux release program (build/release, not stripped)", "release/src/corvel"),
    ("Linux program, stripped (in the Debian package)", "linux-package/src/corvel"),
    ("Debian package", "linux-package/*.deb"),
    ("Windows release program, stripped", "windows-release/src/corvel.exe"),
    ("Windows program, stripped (in the installer)", "windows-package/src/corvel.exe"),
    ("Windows installer", "windows-package/*-setup.exe"),
)


def human(size):
    return "%.0f KiB" % (size / 1024) if size < 1024 * 1024 else "%.2f MiB" % (size / 1024 ** 2)


def sections(path):
    """(name, size) of the program's sections, largest first; none when binutils cannot tell."""
    tool = "x86_64-w64-mingw32-size" if path.endswith(".exe") else "size"
    if shutil.which(tool) is None:
        return []
    result = subprocess.run([tool, "-A", path], capture_output=True, text=True)
    found = []
    for line in result.stdout.splitlines():
        parts = line.split()
        if len(parts) == 3 and parts[0].startswith(".") and parts[1].isdigit():
            found.append((parts[0], int(parts[1])))
    return sorted(found, key=lambda section: -section[1])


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
            if path.endswith(".deb") or path.endswith("-setup.exe"):
                continue
            for name, bytes_ in sections(path):
                if bytes_ >= 1024:
                    print("    %-46s %10d bytes  %9s" % (name, bytes_, human(bytes_)))


if __name__ == "__main__":
    main()
