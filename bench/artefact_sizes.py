#!/usr/bin/env python3
"""Sizes of the shipped programs and of the artefacts made from them, as `tools/dev package`
leaves them in the build trees: a figure to watch from release to release, not a test.

  python3 bench/artefact_sizes.py [--build build]

Each program is measured as shipped (stripped): the release program, which the build leaves with
its symbols, through a stripped copy. An artefact that was not built is said to be missing. Below
each program come its sections of 1 KiB or more (binutils' `size -A`, the mingw-w64 one for the
Windows program), largest first.
"""

import argparse
import glob
import os
import shutil
import subprocess
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.dirname(HERE)

# What to measure: a label, a pattern under the build folder and whether a stripped copy of it is
# measured instead.
ARTEFACTS = (
    ("Linux release program (build/release, not stripped)", "release/src/corvel", False),
    ("Linux release program, stripped copy", "release/src/corvel", True),
    ("Linux program, stripped (in the Debian package)", "linux-package/src/corvel", False),
    ("Debian package", "linux-package/*.deb", False),
    ("Windows release program, stripped", "windows-release/src/corvel.exe", False),
    ("Windows program, stripped (in the installer)", "windows-package/src/corvel.exe", False),
    ("Windows installer", "windows-package/*-setup.exe", False),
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


def stripped_copy(path, folder):
    """A stripped copy of the program at `path` in `folder`; none when binutils cannot strip."""
    tool = "x86_64-w64-mingw32-strip" if path.endswith(".exe") else "strip"
    if shutil.which(tool) is None:
        return None
    copy = os.path.join(folder, os.path.basename(path))
    if subprocess.run([tool, "-o", copy, path]).returncode != 0:
        return None
    return copy


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", default=os.path.join(SOURCE, "build"),
                        help="the folder that holds the build trees")
    options = parser.parse_args()
    scratch = tempfile.TemporaryDirectory()
    for label, pattern, strip in ARTEFACTS:
        found = sorted(glob.glob(os.path.join(options.build, pattern)))
        if not found:
            print("%-50s missing (%s)" % (label, pattern))
        for path in found:
            if strip:
                path = stripped_copy(path, scratch.name)
                if path is None:
                    print("%-50s cannot be stripped here" % label)
                    continue
            size = os.path.getsize(path)
            shown = pattern if path.startswith(scratch.name) else os.path.relpath(path, options.build)
            print("%-50s %10d bytes  %9s  %s" % (label, size, human(size), shown))
            if path.endswith(".deb") or path.endswith("-setup.exe"):
                continue
            for name, bytes_ in sections(path):
                if bytes_ >= 1024:
                    print("    %-46s %10d bytes  %9s" % (name, bytes_, human(bytes_)))


if __name__ == "__main__":
    main()
