"""What the package tests share: where the package is, what it should hold, and small readers of
its files. The package is made by its build tree (see packaging/linux), which names it here
through the environment."""

import configparser
import os
import struct
import subprocess
import sys
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, os.path.join(SOURCE, "tests", "engine"))

import harness  # noqa: E402

DEB = os.environ.get("CORVEL_DEB", "")
# There while the package that these tests installed may still be on the machine.
INSTALL_MARKER = os.environ.get("CORVEL_INSTALL_MARKER", "")
PROGRAM = os.environ.get("CORVEL_INSTALLED_PROGRAM", "/usr/bin/corvel")
IDENTIFIER = harness.IDENTIFIER
PACKAGE = "corvel-desktop"
VERSION = "0.1.0"
RELEASE_DATE = "2026-12-15"
DESKTOP_ENTRY = "/usr/share/applications/%s.desktop" % IDENTIFIER
METAINFO = "/usr/share/metainfo/%s.metainfo.xml" % IDENTIFIER
ICON_SIZES = (32, 128, 256)
WEB_APP_URL = "https://app.corvelhq.com/"
# Where the engine's TLS library reads the certificates the system trusts.
SYSTEM_TRUST = "/etc/ssl/certs/ca-certificates.crt"


def run(*args, check=True, env=None, timeout=300):
    return subprocess.run(args, check=check, env=env, timeout=timeout, text=True,
                          stdout=subprocess.PIPE, stderr=subprocess.STDOUT)


def png_size(path):
    with open(path, "rb") as stream:
        header = stream.read(24)
    assert header[:8] == b"\x89PNG\r\n\x1a\n", path
    return struct.unpack(">II", header[16:24])


def read_desktop_entry(path):
    parser = configparser.RawConfigParser(interpolation=None, delimiters=("=",))
    parser.optionxform = str
    parser.read(path, encoding="utf-8")
    return dict(parser["Desktop Entry"])


class PackageCase(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        if not os.path.isfile(DEB):
            raise AssertionError("no package at %r: make it with tools/dev package" % DEB)
