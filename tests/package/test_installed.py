"""The Debian package installed with apt on this machine: its program run under Xvfb as the
desktop entry describes it, a second start, a page of the web application asking where the program
came from, and the package removed again without touching the user's profile folder. Each test
installs the package and leaves the machine without it; `--remove-leftovers` purges what a stopped
run left behind."""

import hashlib
import os
import shutil
import signal
import socket
import sys
import tempfile
import time
import unittest
from urllib.parse import urlsplit

from package import (APT_SOURCE, ARCHIVE_KEYRING, DEB, DESKTOP_ENTRY, ICON_SIZES, IDENTIFIER,
                     INSTALL_MARKER, PACKAGE, PROGRAM, SYSTEM_TRUST, WEB_APP_URL, PackageCase,
                     harness, read_desktop_entry, run)
from desktop import (CoveringWindow, application_id, bus_name_owner_pid, icon_sizes, in_front,
                     window_class, x_id)


def as_root(*args):
    return ([] if os.geteuid() == 0 else ["sudo", "-n"]) + list(args)


def package_status():
    result = run("dpkg-query", "-W", "-f=${Status}", PACKAGE, check=False)
    return result.stdout.strip() if result.returncode == 0 else "not-installed"


def apt_get(*args):
    env = dict(os.environ, DEBIAN_FRONTEND="noninteractive")
    # Wait for another apt or dpkg on the machine rather than fail at once.
    return run(*as_root("apt-get", "-y", "-q", "-o", "DPkg::Lock::Timeout=300", *args), env=env,
               timeout=900)


def remove_what_the_tests_installed():
    """Purges the package if these tests installed it, and only then: a package that was on the
    machine before them is not theirs to remove."""
    if not os.path.exists(INSTALL_MARKER):
        return
    if package_status() != "not-installed":
        apt_get("purge", PACKAGE)
    os.remove(INSTALL_MARKER)


def take_the_machine(test):
    """Before a test installs the package: it is not there yet, and whatever the test installs
    is removed after it, even when it fails (the marker tells a later run, too)."""
    if package_status() != "not-installed":
        test.fail("%s is already on this machine (%s): this test installs and removes it "
                  "itself, so remove it first" % (PACKAGE, package_status()))
    test.assertTrue(INSTALL_MARKER, "CORVEL_INSTALL_MARKER names no file")
    with open(INSTALL_MARKER, "w") as stream:
        stream.write(PACKAGE + "\n")
    test.addCleanup(remove_what_the_tests_installed)


class InstalledTest(PackageCase):
    """Each test installs the package with apt and leaves the machine without it."""

    def setUp(self):
        take_the_machine(self)
        apt_get("install", os.path.abspath(DEB))
        self.assertEqual(package_status(), "install ok installed")
        self.display = harness.Display(window_manager=True).__enter__()
        self.addCleanup(self.display.__exit__, None, None, None)
        self.bus = harness.SessionBus(self.display).__enter__()
        self.addCleanup(self.bus.__exit__, None, None, None)
        self.home = tempfile.mkdtemp(prefix="corvel-home-")
        self.addCleanup(shutil.rmtree, self.home, True)

    def start(self, home=None):
        program = harness.Program(self.display, home or self.home, (),
                                  {"DBUS_SESSION_BUS_ADDRESS": self.bus.address}, program=PROGRAM)
        self.addCleanup(program.stop)
        return program

    def wait_until(self, predicate, message):
        deadline = time.monotonic() + 20
        while time.monotonic() < deadline:
            if predicate():
                return
            time.sleep(0.1)
        self.fail(message)

    def test_the_installed_program_shows_the_window_the_desktop_entry_describes(self):
        entry = read_desktop_entry(DESKTOP_ENTRY)
        program = self.start()
        window = program.window()
        self.assertEqual(harness.run("xdotool", "getwindowname", window,
                                     env=self.display.env()).strip(), entry["Name"])
        self.assertEqual(window_class(self.display, window),
                         (entry["StartupWMClass"], entry["StartupWMClass"]))
        self.assertEqual(application_id(self.display, window), IDENTIFIER)
        self.assertEqual(bus_name_owner_pid(self.bus, IDENTIFIER), program.process.pid)
        self.assertEqual(icon_sizes(self.display, window), [(16, 16)])
        # The entry's icon, as the desktop's icon theme finds it at each size.
        lookup = run(harness.gi_python(), "-c", ICON_LOOKUP, entry["Icon"],
                     *map(str, ICON_SIZES), env=self.display.env())
        self.assertEqual(lookup.stdout.split(), [
            "/usr/share/icons/hicolor/%dx%d/apps/%s.png" % (size, size, IDENTIFIER)
            for size in ICON_SIZES])
        program.process.send_signal(signal.SIGTERM)
        self.assertEqual(program.wait(20), 0)

    def test_a_second_start_brings_the_first_window_to_the_front(self):
        first = self.start()
        window = x_id(first.window())
        with CoveringWindow(self.display):
            second = self.start()
            # A limit that only keeps a broken hand-over from hanging the test.
            self.assertEqual(second.wait(20), 0)
            self.assertEqual(second.stderr(), "")
            self.wait_until(lambda: in_front(self.display, window),
                            "the first window did not come to the front")
        self.assertIsNone(first.process.poll())
        self.assertEqual([x_id(w) for w in first.toplevel_windows()], [window])
        first.close()
        self.assertEqual(first.wait(20), 0)

    def test_the_web_application_hears_that_the_program_came_from_the_debian_package(self):
        # The installed program loads the hosted web application itself. Here its host name
        # leads to the loopback fixture, whose certificate the program's engine trusts: both
        # only in a mount namespace of the program's own, which goes with it.
        if os.geteuid() != 0:
            self.skipTest("a mount namespace of the program's own needs root")
        host = urlsplit(WEB_APP_URL).hostname
        files = tempfile.mkdtemp(prefix="corvel-hosted-")
        self.addCleanup(shutil.rmtree, files, True)
        cert, key = os.path.join(files, "cert.pem"), os.path.join(files, "key.pem")
        harness.fixture_server.make_certificate(cert, key, hosts=(host,))
        hosts = os.path.join(files, "hosts")
        with open(hosts, "w") as stream:
            stream.write("127.0.0.1 localhost %s\n" % host)
        fixture = harness.fixture_server.Fixture(cert, key, app_port=443, site_port=free_port())
        fixture.page("/", harness.fixture_server.page_with("""
            window.__corvelShell.invoke('plugin:app|bundle_type').then(
                function (value) { report('bundle_type', {value: value}); },
                function (error) { report('bundle_type', {error: String(error)}); });"""))
        fixture.start()
        self.addCleanup(fixture.stop)

        program = harness.Program(
            self.display, self.home,
            ("--mount", "--propagation", "private", "sh", "-c",
             'mount --bind "$1" /etc/hosts && mount --bind "$2" "$3" && exec "$0"',
             PROGRAM, hosts, cert, SYSTEM_TRUST),
            {"DBUS_SESSION_BUS_ADDRESS": self.bus.address}, program="unshare")
        self.addCleanup(program.stop)
        program.window()
        self.assertEqual(harness.fixture_server.json_value(fixture.wait_report("bundle_type")),
                         {"value": "deb"})
        self.assertEqual(fixture.paths()[0], urlsplit(WEB_APP_URL).path)
        program.process.send_signal(signal.SIGTERM)
        self.assertEqual(program.wait(20), 0)

    def test_removing_the_package_leaves_the_profile_folder(self):
        program = self.start()
        program.window()
        self.wait_until(lambda: os.path.isdir(program.profile), "no profile folder was made")
        program.process.send_signal(signal.SIGTERM)
        self.assertEqual(program.wait(20), 0)
        wait_for_process_group_end(program.process.pid)
        with open(os.path.join(program.profile, "kept"), "w") as stream:
            stream.write("the user's")
        before = snapshot(program.profile)
        self.assertIn("kept", before)

        # Removing keeps the apt source, the one configuration file, until the package is
        # purged; then nothing of the package stays behind.
        for action, status, source_kept in (("remove", "deinstall ok config-files", True),
                                            ("purge", "not-installed", False)):
            with self.subTest(action):
                if package_status() != "install ok installed":
                    apt_get("install", os.path.abspath(DEB))
                apt_get(action, PACKAGE)
                self.assertEqual(package_status(), status)
                self.assertFalse(os.path.exists(PROGRAM))
                self.assertFalse(os.path.exists(DESKTOP_ENTRY))
                self.assertFalse(os.path.exists(ARCHIVE_KEYRING))
                self.assertEqual(os.path.exists(APT_SOURCE), source_kept)
                self.assertEqual(snapshot(program.profile), before)


def live_processes_of_group(group):
    found = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open("/proc/%s/stat" % entry) as stream:
                fields = stream.read().rsplit(")", 1)[1].split()
        except OSError:
            continue
        # After the name: state, parent, process group.
        if int(fields[2]) == group and fields[0] != "Z":
            found.append(int(entry))
    return found


def wait_for_process_group_end(group, timeout=20):
    """Waits until no process of the group is left (the engine's own processes end last)."""
    deadline = time.monotonic() + timeout
    while live_processes_of_group(group):
        if time.monotonic() > deadline:
            raise AssertionError("processes of group %d did not end" % group)
        time.sleep(0.1)


def free_port():
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


def snapshot(folder):
    """Every file under `folder` with the digest of its content."""
    found = {}
    for where, _, files in os.walk(folder):
        for name in files:
            path = os.path.join(where, name)
            with open(path, "rb") as stream:
                found[os.path.relpath(path, folder)] = hashlib.sha256(stream.read()).hexdigest()
    return found


ICON_LOOKUP = r"""
import sys
import gi
gi.require_version("Gtk", "3.0")
from gi.repository import Gtk
theme = Gtk.IconTheme.get_default()
for size in sys.argv[2:]:
    info = theme.lookup_icon(sys.argv[1], int(size), Gtk.IconLookupFlags.FORCE_SIZE)
    print(info.get_filename() if info else "-")
"""


if __name__ == "__main__":
    # After the tests, even when they were stopped: what they installed goes again.
    if sys.argv[1:] == ["--remove-leftovers"]:
        remove_what_the_tests_installed()
    else:
        unittest.main()
