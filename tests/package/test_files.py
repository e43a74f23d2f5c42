"""The Debian package's files as their validators and lintian see them: the control fields and
computed dependencies, exactly the files it should hold, the stripped program without test hooks,
the desktop entry, the AppStream metainfo, the icons, the changelog, manual and copyright."""

import gzip
import hashlib
import os
import re
import shutil
import sys
import tempfile
import unittest
import xml.etree.ElementTree as ElementTree

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "shipped"))
from marks import marks_in  # noqa: E402
from package import (APT_REPOSITORY_URL, APT_SOURCE, ARCHIVE_KEYRING, ARCHIVE_PUBLIC_KEY, DEB,
                     DESKTOP_ENTRY, ICON_SIZES, IDENTIFIER, LINTIAN_OVERRIDES, METAINFO, PACKAGE,
                     PROGRAM, RELEASE_DATE, SOURCE, VERSION, WEB_APP_URL, PackageCase,
                     key_records, png_size, read_deb822, read_desktop_entry, run)


class FilesTest(PackageCase):
    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.root = tempfile.mkdtemp(prefix="corvel-deb-")
        cls.addClassCleanup(shutil.rmtree, cls.root, True)
        run("dpkg-deb", "-x", DEB, cls.root)
        cls.control = {}
        text = run("dpkg-deb", "-f", DEB).stdout
        for field in re.finditer(r"^([\w-]+): (.*(?:\n .*)*)", text, re.M):
            cls.control[field.group(1)] = field.group(2)

    def path(self, installed):
        return os.path.join(self.root, installed.lstrip("/"))

    def test_control_names_the_package_and_its_computed_dependencies(self):
        architecture = run("dpkg", "--print-architecture").stdout.strip()
        self.assertEqual(self.control["Package"], PACKAGE)
        self.assertEqual(self.control["Version"], VERSION)
        self.assertEqual(self.control["Architecture"], architecture)
        self.assertEqual(os.path.basename(DEB), "%s_%s_%s.deb" % (PACKAGE, VERSION, architecture))
        self.assertRegex(self.control["Maintainer"], r"^[^<>]+ <[^@<>\s]+@[^@<>\s]+>$")
        self.assertIn(self.control["Section"], ("net", "web", "misc"))
        synopsis, _, extended = self.control["Description"].partition("\n")
        self.assertEqual(synopsis, "Corvel desktop shell")
        self.assertGreater(len(extended.split()), 10)
        # Found by dpkg-shlibdeps in the program, each with the version it needs at least.
        depends = dict(re.findall(r"([\w.+-]+)(?: \(([^)]*)\))?", self.control["Depends"]))
        for library in ("libwebkit2gtk-4.1-0", "libgtk-3-0", "libglib2.0-0", "libc6",
                        "libstdc++6"):
            self.assertIn(library, depends)
            self.assertTrue(depends[library].startswith(">= "), library)
        # A dictionary for spell checking in text fields, English or any other.
        self.assertIn("hunspell-en-us | hunspell-dictionary", self.control["Depends"])

    def test_the_package_holds_exactly_its_files(self):
        found = set()
        for folder, _, files in os.walk(self.root):
            for name in files:
                found.add("/" + os.path.relpath(os.path.join(folder, name), self.root))
        program = os.path.basename(PROGRAM)
        expected = {PROGRAM, DESKTOP_ENTRY, METAINFO,
                    "/usr/share/man/man1/%s.1.gz" % program,
                    "/usr/share/doc/%s/copyright" % PACKAGE,
                    "/usr/share/doc/%s/changelog.gz" % PACKAGE, APT_SOURCE, ARCHIVE_KEYRING,
                    LINTIAN_OVERRIDES}
        expected |= {"/usr/share/icons/hicolor/%dx%d/apps/%s.png" % (size, size, IDENTIFIER)
                     for size in ICON_SIZES}
        # The shell's own texts in every language it speaks (po/LINGUAS).
        with open(os.path.join(SOURCE, "po", "LINGUAS"), encoding="utf-8") as stream:
            languages = [line.strip() for line in stream if line.strip()]
        self.assertIn("de", languages)
        expected |= {"/usr/share/locale/%s/LC_MESSAGES/%s.mo" % (language, PACKAGE)
                     for language in languages}
        self.assertEqual(found, expected)
        self.assertTrue(os.access(self.path(PROGRAM), os.X_OK))

    def test_the_apt_source_names_the_repository_and_the_keyring_it_must_be_signed_with(self):
        architecture = run("dpkg", "--print-architecture").stdout.strip()
        with open(self.path(APT_SOURCE), encoding="utf-8") as stream:
            source = read_deb822(stream.read())
        self.assertEqual(source, {"Types": "deb", "URIs": APT_REPOSITORY_URL, "Suites": "stable",
                                  "Components": "main", "Architectures": architecture,
                                  "Signed-By": ARCHIVE_KEYRING})
        # apt accepts it as it is: one https source, trusting nothing but the package's keyring.
        self.assertTrue(APT_REPOSITORY_URL.startswith("https://"))
        # A change the user makes to the source stays across upgrades; the keyring is the
        # package's own, so that a release can bring the next archive key.
        self.assertEqual(run("dpkg-deb", "--info", DEB, "conffiles").stdout.split(),
                         [APT_SOURCE])

    def test_the_keyring_holds_the_archive_public_keys_and_nothing_else(self):
        self.assertTrue(os.path.isfile(ARCHIVE_PUBLIC_KEY), ARCHIVE_PUBLIC_KEY)
        with open(self.path(ARCHIVE_KEYRING), "rb") as stream:
            keyring = stream.read()
        # A binary keyring, as apt wants a .gpg file, and no armour.
        self.assertNotIn(b"-----BEGIN", keyring)
        records = key_records(self.path(ARCHIVE_KEYRING))
        self.assertEqual([kind for kind, _ in records if kind in ("sec", "ssb")], [])
        self.assertEqual([r for r in records if r[0] == "pub"],
                         [r for r in key_records(ARCHIVE_PUBLIC_KEY) if r[0] == "pub"])

    def test_the_program_is_stripped_and_has_no_test_hooks(self):
        sections = run("readelf", "-S", "-W", self.path(PROGRAM)).stdout
        self.assertNotIn(".symtab", sections)
        self.assertNotIn(".debug_", sections)
        with open(self.path(PROGRAM), "rb") as stream:
            program = stream.read()
        # What only a test build has: its test hooks, the fixture's certificate, and its loopback
        # addresses.
        self.assertEqual(marks_in(self.path(PROGRAM)), [])
        for marker in (b"cert.pem", b"127.0.0.1:47443"):
            self.assertNotIn(marker, program)
        self.assertIn(WEB_APP_URL.encode(), program)
        # Updates are apt's: the program does not know the repository.
        self.assertNotIn(APT_REPOSITORY_URL.encode(), program)

    def test_the_desktop_entry_is_valid_and_names_the_program_icon_and_window_class(self):
        result = run("desktop-file-validate", self.path(DESKTOP_ENTRY), check=False)
        self.assertEqual((result.returncode, result.stdout), (0, ""))
        entry = read_desktop_entry(self.path(DESKTOP_ENTRY))
        self.assertEqual(entry["Type"], "Application")
        self.assertEqual(entry["Name"], "Corvel")
        self.assertEqual(entry["Exec"], PROGRAM)
        self.assertEqual(entry["Icon"], IDENTIFIER)
        self.assertEqual(entry["StartupWMClass"], IDENTIFIER)
        self.assertEqual(entry["Terminal"], "false")
        self.assertIn(entry["Categories"].split(";")[0], ("Office", "Network"))

    def test_the_metainfo_is_valid_and_tells_the_release(self):
        result = run("appstreamcli", "validate", "--no-net", "--pedantic",
                     self.path(METAINFO), check=False)
        self.assertEqual(result.returncode, 0, result.stdout)
        component = ElementTree.parse(self.path(METAINFO)).getroot()
        self.assertEqual(component.get("type"), "desktop-application")
        self.assertEqual(component.findtext("id"), IDENTIFIER)
        self.assertEqual(component.findtext("name"), "Corvel")
        self.assertEqual(component.findtext("summary"), "Corvel desktop shell")
        self.assertEqual(component.findtext("launchable"), IDENTIFIER + ".desktop")
        self.assertEqual(component.findtext("provides/binary"), os.path.basename(PROGRAM))
        self.assertEqual([(r.get("version"), r.get("date")) for r in component.iter("release")],
                         [(VERSION, RELEASE_DATE)])
        paragraphs = [p.text for p in component.iter("p")]
        self.assertTrue(paragraphs and all(p and p.strip() for p in paragraphs))

    def test_the_icons_are_those_of_the_source_at_their_sizes(self):
        sources = {}
        for name in os.listdir(os.path.join(SOURCE, "icons")):
            if name.endswith(".png"):
                with open(os.path.join(SOURCE, "icons", name), "rb") as stream:
                    sources[hashlib.sha256(stream.read()).hexdigest()] = name
        for size in ICON_SIZES:
            path = self.path("/usr/share/icons/hicolor/%dx%d/apps/%s.png" % (size, size,
                                                                             IDENTIFIER))
            self.assertEqual(png_size(path), (size, size))
            with open(path, "rb") as stream:
                self.assertIn(hashlib.sha256(stream.read()).hexdigest(), sources, path)

    def test_the_changelog_manual_and_copyright_tell_this_release(self):
        with gzip.open(self.path("/usr/share/doc/%s/changelog.gz" % PACKAGE), "rt") as stream:
            changelog = stream.read()
        self.assertTrue(changelog.startswith("%s (%s) " % (PACKAGE, VERSION)), changelog)
        self.assertIn(" -- %s  Tue, 15 Dec 2026 " % self.control["Maintainer"], changelog)
        with gzip.open(self.path("/usr/share/man/man1/%s.1.gz" % os.path.basename(PROGRAM)),
                       "rt") as stream:
            manual = stream.read()
        self.assertIn(".SH NAME\n%s \\- Corvel desktop shell" % os.path.basename(PROGRAM), manual)
        warnings = run("sh", "-c", 'gzip -dc "$0" | groff -k -man -ww -z', self.path(
            "/usr/share/man/man1/%s.1.gz" % os.path.basename(PROGRAM)), check=False)
        self.assertEqual((warnings.returncode, warnings.stdout), (0, ""))
        with open(self.path("/usr/share/doc/%s/copyright" % PACKAGE), encoding="utf-8") as stream:
            copyright_text = stream.read()
        self.assertIn("Copyright 2026 Corvel Technologies Inc.", copyright_text)


class LintianTest(PackageCase):
    def test_lintian_finds_no_error(self):
        result = run("lintian", "--fail-on", "error", "--display-info", "--pedantic", DEB,
                     check=False)
        tags = [line for line in result.stdout.splitlines() if re.match(r"^[EWIPX]: ", line)]
        # The findings below error level stay in the test's log.
        print("\n".join(tags) or "lintian: no tags", file=sys.stderr)
        self.assertEqual([t for t in tags if t.startswith("E: ")], [])
        self.assertEqual(result.returncode, 0, result.stdout)


if __name__ == "__main__":
    unittest.main()
