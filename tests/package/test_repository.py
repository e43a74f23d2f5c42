"""The package's apt repository as apt itself sees it, served on loopback by a static web server of
the test's own. apt runs with a private configuration (its own lists, cache, sources and log), so
the machine's own apt setup is untouched. The archive keys are throwaway ones in a temporary GnuPG
home; the packages are this build's, carrying the throwaway archive key in place of the archive's
(and, for the next release, the next version).

apt installs 0.1.0 from the repository with the keyring the package ships and takes 0.1.1 as an
upgrade once it is published (signed in InRelease or in Release.gpg, by the archive key alone or
with its next one); a Packages file changed after signing, a repository signed by another key and a
Release whose Valid-Until has passed are refused, and apt keeps what it had."""

import datetime
import functools
import http.server
import os
import re
import shutil
import subprocess
import tempfile
import threading
import unittest

from package import (APT_SOURCE, ARCHIVE_KEYRING, DEB, INSTALL_MARKER, PACKAGE, SOURCE, VERSION,
                     PackageCase, read_deb822, run)
from test_installed import as_root, package_status, take_the_machine

PUBLISH = os.path.join(SOURCE, "packaging", "linux", "apt_repository.py")
NEXT_VERSION = "0.1.1"


class Keys:
    """Throwaway archive keys in a GnuPG home of their own."""

    def __init__(self, home):
        self.home = home
        os.makedirs(home, mode=0o700)

    def make(self, name):
        """A new signing key; the binary keyring of its public key, as the package ships one."""
        uid = "Throwaway %s key <%s@example.invalid>" % (name, name)
        self.gpg("--passphrase", "", "--quick-gen-key", uid, "ed25519", "sign", "never")
        keyring = os.path.join(os.path.dirname(self.home), name + ".gpg")
        with open(keyring, "wb") as stream:
            stream.write(subprocess.run(["gpg", "--homedir", self.home, "--batch", "--export",
                                         uid], check=True, stdout=subprocess.PIPE).stdout)
        os.chmod(keyring, 0o644)
        return keyring

    def gpg(self, *args):
        return run("gpg", "--homedir", self.home, "--batch", *args)

    def close(self):
        subprocess.run(["gpgconf", "--homedir", self.home, "--kill", "all"], check=False)


def repack(deb, keyring, version, output):
    """The package `deb` with `keyring` as its archive keyring and `version` as its version."""
    root = tempfile.mkdtemp(prefix="corvel-repack-")
    # The folder is the package's "./": as open as the built package's.
    os.chmod(root, 0o755)
    try:
        run("dpkg-deb", "--raw-extract", deb, root)
        shutil.copyfile(keyring, os.path.join(root, ARCHIVE_KEYRING.lstrip("/")))
        control = os.path.join(root, "DEBIAN", "control")
        with open(control, encoding="utf-8") as stream:
            text = stream.read()
        text, count = re.subn(r"(?m)^Version: .*$", "Version: " + version, text)
        assert count == 1, text
        with open(control, "w", encoding="utf-8") as stream:
            stream.write(text)
        sums = run("sh", "-c", 'cd "$0" && find . -path ./DEBIAN -prune -o -type f -printf '
                   '"%P\\0" | sort -z | xargs -0 md5sum', root).stdout
        with open(os.path.join(root, "DEBIAN", "md5sums"), "w") as stream:
            stream.write(sums)
        run("dpkg-deb", "--root-owner-group", "--build", root, output)
    finally:
        shutil.rmtree(root, ignore_errors=True)
    return output


class StaticServer:
    """Serves a folder as it is on 127.0.0.1, as a static web server would."""

    def __init__(self, folder):
        class Quiet(http.server.SimpleHTTPRequestHandler):
            def send_head(self):
                # Each answer in full: a repository signed anew within the second it was
                # fetched in must not pass for the one apt has.
                del self.headers["If-Modified-Since"]
                return super().send_head()

            def log_message(self, *_):
                pass

        handler = functools.partial(Quiet, directory=folder)
        self.server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
        self.thread = threading.Thread(target=self.server.serve_forever, daemon=True)
        self.thread.start()
        self.address = "http://127.0.0.1:%d/" % self.server.server_address[1]

    def close(self):
        self.server.shutdown()
        self.server.server_close()
        self.thread.join()


class PrivateApt:
    """apt with lists, cache, sources and log of its own under `folder`. With `status` it also
    has a package database of its own (an empty one); without, apt installs into the machine."""

    def __init__(self, folder, own_status):
        self.folder = folder
        for sub in ("lists/partial", "cache/archives/partial", "sources.list.d",
                    "preferences.d", "log"):
            os.makedirs(os.path.join(folder, sub))
        settings = {
            "Dir::State": folder,
            "Dir::State::Lists": os.path.join(folder, "lists"),
            "Dir::State::extended_states": os.path.join(folder, "extended_states"),
            "Dir::Cache": os.path.join(folder, "cache"),
            "Dir::Etc::SourceList": os.path.join(folder, "sources.list"),
            "Dir::Etc::SourceParts": os.path.join(folder, "sources.list.d"),
            "Dir::Etc::Preferences": os.path.join(folder, "preferences"),
            "Dir::Etc::PreferencesParts": os.path.join(folder, "preferences.d"),
            "Dir::Log": os.path.join(folder, "log"),
            "Acquire::Languages": "none",
            "Acquire::http::Proxy::127.0.0.1": "DIRECT",
            # This machine's own configuration turns the time checks off; a user's leaves them
            # on (with Check-Date off, apt checks no Valid-Until either).
            "Acquire::Check-Valid-Until": "true",
            "Acquire::Check-Date": "true",
        }
        if own_status:
            settings["Dir::State::status"] = os.path.join(folder, "status")
            open(settings["Dir::State::status"], "w").close()
        open(settings["Dir::Etc::SourceList"], "w").close()
        self.config = os.path.join(folder, "apt.conf")
        with open(self.config, "w") as stream:
            for name, value in settings.items():
                stream.write('%s "%s";\n' % (name, value))
        self.source = os.path.join(folder, "sources.list.d", PACKAGE + ".sources")

    def use_source(self, text, uri, keyring=None):
        """The package's apt source `text`, reaching the repository at `uri` (and trusting
        `keyring` where the package's own is not installed yet)."""
        text, count = re.subn(r"(?m)^URIs: .*$", "URIs: " + uri, text)
        assert count == 1, text
        if keyring:
            text, count = re.subn(r"(?m)^Signed-By: .*$", "Signed-By: " + keyring, text)
            assert count == 1, text
        with open(self.source, "w", encoding="utf-8") as stream:
            stream.write(text)

    def run(self, *args, check=True):
        result = run(*as_root("apt-get", "-c", self.config, *args), check=False,
                     env=dict(os.environ, DEBIAN_FRONTEND="noninteractive"), timeout=600)
        if check and result.returncode != 0:
            raise AssertionError("apt-get %s failed (%d):\n%s" % (
                " ".join(args), result.returncode, result.stdout))
        return result

    def update(self, check=True):
        return self.run("update", check=check)

    def candidate(self):
        policy = run("apt-cache", "-c", self.config, "policy", PACKAGE).stdout
        found = re.search(r"Candidate: (\S+)", policy)
        return found.group(1) if found else None


class RepositoryTest(PackageCase):
    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.work = tempfile.mkdtemp(prefix="corvel-apt-")
        cls.addClassCleanup(shutil.rmtree, cls.work, True)
        # apt fetches and checks signatures as its own unprivileged user.
        os.chmod(cls.work, 0o755)
        cls.keys = Keys(os.path.join(cls.work, "gnupg"))
        cls.addClassCleanup(cls.keys.close)
        cls.archive_keyring = cls.keys.make("archive")
        cls.other_keyring = cls.keys.make("other")
        cls.debs = {version: repack(DEB, cls.archive_keyring, version, os.path.join(
            cls.work, "%s_%s.deb" % (PACKAGE, version))) for version in (VERSION, NEXT_VERSION)}
        # The package's apt source and keyring, as the package ships them.
        shipped = os.path.join(cls.work, "shipped")
        run("dpkg-deb", "--extract", cls.debs[VERSION], shipped)
        with open(os.path.join(shipped, APT_SOURCE.lstrip("/")), encoding="utf-8") as stream:
            cls.shipped_source = stream.read()
        cls.source_fields = read_deb822(cls.shipped_source)
        cls.shipped_keyring = os.path.join(shipped, ARCHIVE_KEYRING.lstrip("/"))
        cls.web = os.path.join(cls.work, "web")
        os.makedirs(cls.web)
        cls.server = StaticServer(cls.web)
        cls.addClassCleanup(cls.server.close)

    def repository(self, name):
        return os.path.join(self.web, name), self.server.address + name + "/"

    def publish(self, repository, *debs, keyring=None, date=None, check=True):
        args = ["--keyring", keyring or self.archive_keyring,
                "--suite", self.source_fields["Suites"],
                "--component", self.source_fields["Components"]]
        if date:
            args += ["--date", date]
        return run("python3", "-B", PUBLISH, "publish", *args, repository, *debs,
                   env=dict(os.environ, CORVEL_ARCHIVE_GNUPGHOME=self.keys.home), check=check)

    def test_apt_installs_the_release_from_the_repository_and_takes_the_next_one(self):
        take_the_machine(self)
        folder, uri = self.repository("upgrade")
        self.publish(folder, self.debs[VERSION])
        apt = PrivateApt(os.path.join(self.work, "apt-upgrade"), own_status=False)
        # The first install trusts the keyring the package ships, taken from the package.
        apt.use_source(self.shipped_source, uri, keyring=self.shipped_keyring)
        apt.update()
        apt.run("install", "-y", "-o", "DPkg::Lock::Timeout=300", PACKAGE)
        self.assertEqual(package_status(), "install ok installed")
        self.assertEqual(installed_version(), VERSION)
        with open(APT_SOURCE, encoding="utf-8") as stream:
            installed_source = stream.read()
        self.assertEqual(installed_source, self.shipped_source)
        self.assertEqual(file_bytes(ARCHIVE_KEYRING), file_bytes(self.archive_keyring))
        conffiles = run("dpkg-query", "-W", "-f=${Conffiles}", PACKAGE).stdout.split()
        self.assertIn(APT_SOURCE, conffiles)
        # The user's own note in the source stays across the upgrade.
        note = "# Kept by the administrator.\n"
        with open(APT_SOURCE, "a", encoding="utf-8") as stream:
            stream.write(note)

        # From now on apt trusts the keyring as installed, as the installed source names it.
        apt.use_source(installed_source + note, uri)
        apt.update()
        self.assertEqual(apt.candidate(), VERSION)
        self.publish(folder, self.debs[NEXT_VERSION])
        apt.update()
        self.assertEqual(apt.candidate(), NEXT_VERSION)
        apt.run("install", "-y", "--only-upgrade", "-o", "DPkg::Lock::Timeout=300", PACKAGE)
        self.assertEqual(installed_version(), NEXT_VERSION)
        with open(APT_SOURCE, encoding="utf-8") as stream:
            self.assertEqual(stream.read(), installed_source + note)
        self.assertEqual(file_bytes(ARCHIVE_KEYRING), file_bytes(self.archive_keyring))

    def test_a_repository_that_must_not_be_trusted_is_refused_and_apt_keeps_what_it_had(self):
        long_ago = (datetime.datetime.now(datetime.timezone.utc)
                    - datetime.timedelta(days=60)).isoformat()

        def tampered(every_form):
            def offer(folder):
                self.publish(folder, self.debs[NEXT_VERSION])
                change_packages_after_signing(folder, self.source_fields, every_form)
            return offer

        def without_inrelease(folder):
            self.publish(folder, self.debs[NEXT_VERSION])
            os.remove(os.path.join(folder, "dists", self.source_fields["Suites"], "InRelease"))

        # While the archive moves to its next key, the keyring holds both and both sign.
        both = os.path.join(self.work, "archive-and-next.gpg")
        with open(both, "wb") as stream:
            stream.write(file_bytes(self.archive_keyring) + file_bytes(self.other_keyring))

        cases = (
            # name, how 0.1.1 is offered, what apt says, the candidate after it
            ("signed", lambda folder: self.publish(folder, self.debs[NEXT_VERSION]), None,
             NEXT_VERSION),
            ("signed, with Release.gpg only", without_inrelease, None, NEXT_VERSION),
            ("signed by the archive key and its next one", lambda folder: self.publish(
                folder, self.debs[NEXT_VERSION], keyring=both), None, NEXT_VERSION),
            # Its size kept, the index fails its hash; compressed anew, its size too (or, by
            # chance, its hash).
            ("Packages changed after signing", tampered(False), "Hash Sum mismatch", VERSION),
            ("Packages in every form changed after signing", tampered(True),
             re.compile("File has unexpected size|Hash Sum mismatch"), VERSION),
            ("signed by another key", lambda folder: self.publish(
                folder, self.debs[NEXT_VERSION], keyring=self.other_keyring),
             "NO_PUBKEY %s" % self.key_id(self.other_keyring), VERSION),
            ("expired", lambda folder: self.publish(folder, self.debs[NEXT_VERSION],
                                                    date=long_ago),
             "is expired", VERSION),
        )
        for index, (name, offer, message, candidate) in enumerate(cases):
            with self.subTest(name):
                folder, uri = self.repository("refusal-%d" % index)
                self.publish(folder, self.debs[VERSION])
                apt = PrivateApt(os.path.join(self.work, "apt-refusal-%d" % index),
                                 own_status=True)
                apt.use_source(self.shipped_source, uri, keyring=self.shipped_keyring)
                apt.update()
                self.assertEqual(apt.candidate(), VERSION)
                offer(folder)
                result = apt.update(check=False)
                if message is None:
                    self.assertEqual(result.returncode, 0, result.stdout)
                    self.assertNotRegex(result.stdout, r"(?m)^[EW]: ")
                else:
                    # Refused with its reason, as an error or as a warning that the previous
                    # indexes stay in use.
                    self.assertRegex(result.stdout, r"(?m)^[EW]: ")
                    self.assertRegex(result.stdout, message if isinstance(message, re.Pattern)
                                     else re.escape(message))
                self.assertEqual(apt.candidate(), candidate)

    def test_nothing_is_written_without_the_archive_key_or_from_a_secret_key(self):
        folder, _ = self.repository("refused")
        result = run("python3", "-B", PUBLISH, "publish", "--keyring", self.archive_keyring,
                     "--suite", "stable", "--component", "main", folder, self.debs[VERSION],
                     env={k: v for k, v in os.environ.items()
                          if k != "CORVEL_ARCHIVE_GNUPGHOME"}, check=False)
        self.assertEqual(result.returncode, 1, result.stdout)
        self.assertIn("CORVEL_ARCHIVE_GNUPGHOME names no GnuPG home", result.stdout)
        self.assertFalse(os.path.exists(os.path.join(folder, "dists")))
        # A keyring whose secret key the GnuPG home does not hold (the committed placeholder's
        # is held by no one).
        with tempfile.TemporaryDirectory() as elsewhere:
            stranger = Keys(os.path.join(elsewhere, "gnupg"))
            try:
                keyring = stranger.make("stranger")
            finally:
                stranger.close()
            result = self.publish(folder, self.debs[VERSION], keyring=keyring, check=False)
        self.assertEqual(result.returncode, 1, result.stdout)
        self.assertIn("holds no secret key of", result.stdout)
        self.assertFalse(os.path.exists(os.path.join(folder, "dists")))
        # The package's keyring is never made from a file that holds a secret key.
        secret = os.path.join(self.work, "secret.asc")
        with open(secret, "w") as stream:
            stream.write(self.keys.gpg("--armor", "--export-secret-keys", "archive").stdout)
        keyring = os.path.join(self.work, "from-secret.gpg")
        result = run("python3", "-B", PUBLISH, "keyring", secret, keyring, check=False)
        os.remove(secret)
        self.assertEqual(result.returncode, 1, result.stdout)
        self.assertIn("holds a secret key", result.stdout)
        self.assertFalse(os.path.exists(keyring))
        # A published version never changes.
        self.publish(folder, self.debs[VERSION])
        other = repack(DEB, self.other_keyring, VERSION, os.path.join(self.work, "other.deb"))
        result = self.publish(folder, other, check=False)
        self.assertEqual(result.returncode, 1, result.stdout)
        self.assertIn("a published version never changes", result.stdout)

    def key_id(self, keyring):
        records = [line.split(":") for line in self.keys.gpg(
            "--with-colons", "--show-keys", keyring).stdout.splitlines()]
        return next(record[4] for record in records if record[0] == "pub")


def change_packages_after_signing(folder, fields, every_form):
    """What a mirror that lies does: the index changed, its size kept, and the signed Release left
    as it was. With `every_form` its compressed forms are made anew from it; without, they are
    withdrawn, so that apt takes the plain one."""
    index = os.path.join(folder, "dists", fields["Suites"], fields["Components"],
                         "binary-" + fields["Architectures"])
    with open(os.path.join(index, "Packages"), "rb") as stream:
        packages = stream.read()
    changed = re.sub(rb"(?m)^Version: 0\.1\.1$", b"Version: 9.1.1", packages)
    assert changed != packages and len(changed) == len(packages)
    with open(os.path.join(index, "Packages"), "wb") as stream:
        stream.write(changed)
    for suffix, compress in ((".gz", ["gzip", "-9n"]), (".xz", ["xz", "-9"])):
        if not every_form:
            os.remove(os.path.join(index, "Packages" + suffix))
            continue
        with open(os.path.join(index, "Packages" + suffix), "wb") as stream:
            subprocess.run(compress + ["-c"], input=changed, stdout=stream, check=True)


def installed_version():
    return run("dpkg-query", "-W", "-f=${Version}", PACKAGE).stdout.strip()


def file_bytes(path):
    with open(path, "rb") as stream:
        return stream.read()


if __name__ == "__main__":
    unittest.main()
