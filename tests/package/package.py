"""What the package tests share: where the package is, what it should hold, and small readers of
its files. The package is made by its build tree (see packaging/linux), which names it here
through the environment."""

import configparser
import os
import shutil
import struct
import subprocess
import sys
import tempfile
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
# Updates: the package's apt source names the product's repository and the keyring it installs.
APT_REPOSITORY_URL = "https://apt.corvelhq.com/"
APT_SOURCE = "/etc/apt/sources.list.d/%s.sources" % PACKAGE
ARCHIVE_KEYRING = "/usr/share/keyrings/%s-archive-keyring.gpg" % PACKAGE
# The public key the package was built to trust (the committed one unless the build names another).
ARCHIVE_PUBLIC_KEY = os.environ.get("CORVEL_ARCHIVE_PUBLIC_KEY", "")
LINTIAN_OVERRIDES = "/usr/share/lintian/overrides/%s" % PACKAGE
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


def read_deb822(text):
    """The fields of a deb822 file of one stanza (comment lines left out)."""
    fields, name = {}, None
    for line in text.splitlines():
        if line.startswith("#") or not line.strip():
            continue
        if line[0] in " \t" and name:
            fields[name] += "\n" + line.strip()
            continue
        name, _, value = line.partition(":")
        fields[name] = value.strip()
    return fields


def key_records(path):
    """gpg's records of the keys in the file at `path`: (kind, fingerprint) in the file's order."""
    home = tempfile.mkdtemp(prefix="corvel-gnupg-")
    try:
        lines = run("gpg", "--homedir", home, "--batch", "--with-colons", "--show-keys",
                    path).stdout.splitlines()
    finally:
        subprocess.run(["gpgconf", "--homedir", home, "--kill", "all"], check=False,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        shutil.rmtree(home, ignore_errors=True)
    records = [line.split(":") for line in lines if not line.startswith("gpg:")]
    found = []
    for index, record in enumerate(records):
        if record[0] in ("pub", "sub", "sec", "ssb"):
            following = records[index + 1] if index + 1 < len(records) else []
            found.append((record[0], following[9] if following[:1] == ["fpr"] else ""))
    return found


class PackageCase(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        if not os.path.isfile(DEB):
            raise AssertionError("no package at %r: make it with tools/dev package" % DEB)
