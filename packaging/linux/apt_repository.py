#!/usr/bin/env python3
"""Corvel desktop's apt repository: a folder that any static web server serves as it is, from
which apt takes new releases of the Debian package.

    apt_repository.py keyring PUBLIC_KEY OUTPUT
        writes the archive's public key (armoured or binary) as the binary keyring the package
        installs; refuses a file that holds a secret key. It may hold a second key while the
        archive moves to a new one.

    apt_repository.py publish --keyring KEYRING --suite SUITE --component COMPONENT
                              [--build-output] [--valid-days DAYS] [--date TIME]
                              REPOSITORY [DEB...]
        adds the packages to REPOSITORY/pool/, indexes everything in the pool and signs the
        suite's Release (InRelease and Release.gpg) with the archive key: each key of KEYRING,
        the keyring the packages install, whose secret key the GnuPG home that
        CORVEL_ARCHIVE_GNUPGHOME names holds. With no packages it signs the pool's indexes
        anew, as a Valid-Until that runs out asks. With --build-output the folder is a build's
        output: it is made afresh, and without CORVEL_ARCHIVE_GNUPGHOME it is removed with a
        note instead.

The archive key never enters the repository, the source tree or a build folder: only its public
part does. Without the key no repository is written at all; an unsigned one is of no use to the
package's users (apt refuses it, since their source names the keyring) and must never be served.
"""

import argparse
import datetime
import gzip
import lzma
import os
import shutil
import subprocess
import sys
import tempfile

KEY_SETTING = "CORVEL_ARCHIVE_GNUPGHOME"
SOURCE_TREE = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
# How long a signed Release stays valid: a mirror frozen longer than this is refused by apt. The
# repository is to be signed anew before then, with or without a new release.
VALID_DAYS = 30
DAYS = ("Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun")
MONTHS = ("Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec")


class Refusal(Exception):
    """A reason not to write the repository, told to the one who asked for it."""


def run(*args, cwd=None, binary=False):
    result = subprocess.run(args, cwd=cwd, text=not binary, stdout=subprocess.PIPE,
                            stderr=subprocess.PIPE)
    if result.returncode != 0:
        error = result.stderr if not binary else result.stderr.decode(errors="replace")
        raise Refusal("%s failed (%d): %s" % (args[0], result.returncode, error.strip()))
    return result.stdout


class ScratchGnupg:
    """A GnuPG home of its own for reading keys, removed with everything in it."""

    def __enter__(self):
        self.home = tempfile.mkdtemp(prefix="corvel-gnupg-")
        return self

    def gpg(self, *args, binary=False):
        return run("gpg", "--homedir", self.home, "--batch", "--no-tty", *args, binary=binary)

    def __exit__(self, *_):
        subprocess.run(["gpgconf", "--homedir", self.home, "--kill", "all"],
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        shutil.rmtree(self.home, ignore_errors=True)


def public_keys(gnupg, path):
    """The fingerprints of the public keys in the file at `path`, which must hold at least one
    and no secret key."""
    records = [line.split(":") for line in gnupg.gpg("--with-colons", "--show-keys",
                                                     path).splitlines()]
    kinds = [record[0] for record in records]
    if "sec" in kinds or "ssb" in kinds:
        raise Refusal("%s holds a secret key: only the archive's public key goes into the "
                      "package" % path)
    # Each primary key's fingerprint is the record right after it.
    fingerprints = [records[index + 1][9] for index, kind in enumerate(kinds) if kind == "pub"]
    if not fingerprints:
        raise Refusal("%s holds no public key" % path)
    return fingerprints


def write_keyring(public_key, output):
    with ScratchGnupg() as gnupg:
        fingerprints = public_keys(gnupg, public_key)
        gnupg.gpg("--import", public_key)
        keyring = gnupg.gpg("--export", "--export-options", "export-minimal", *fingerprints,
                            binary=True)
    os.makedirs(os.path.dirname(os.path.abspath(output)), exist_ok=True)
    with open(output + ".new", "wb") as stream:
        stream.write(keyring)
    os.replace(output + ".new", output)


def control_field(deb, field):
    return run("dpkg-deb", "--field", deb, field).strip()


def add_to_pool(repository, component, deb):
    package, version, architecture = (control_field(deb, f)
                                      for f in ("Package", "Version", "Architecture"))
    folder = os.path.join(repository, "pool", component, package[0], package)
    target = os.path.join(folder, "%s_%s_%s.deb" % (package, version, architecture))
    if os.path.exists(target):
        with open(target, "rb") as published, open(deb, "rb") as offered:
            if published.read() != offered.read():
                raise Refusal("the pool already holds a different %s: a published version "
                              "never changes, give the package a new version" %
                              os.path.basename(target))
        return
    os.makedirs(folder, exist_ok=True)
    shutil.copyfile(deb, target + ".new")
    os.replace(target + ".new", target)


def pool_architectures(repository, component):
    found = set()
    for folder, _, names in os.walk(os.path.join(repository, "pool", component)):
        found.update(control_field(os.path.join(folder, name), "Architecture")
                     for name in names if name.endswith(".deb"))
    return sorted(found)


def release_time(moment):
    return "%s, %02d %s %d %02d:%02d:%02d UTC" % (
        DAYS[moment.weekday()], moment.day, MONTHS[moment.month - 1], moment.year, moment.hour,
        moment.minute, moment.second)


def write_indexes(repository, suite, component, architectures):
    """Packages, Packages.gz and Packages.xz of every architecture in the pool (with the
    architecture-independent packages in each)."""
    for architecture in architectures:
        packages = run("apt-ftparchive", "--arch", architecture, "packages",
                       os.path.join("pool", component), cwd=repository).encode()
        folder = os.path.join(repository, "dists", suite, component, "binary-" + architecture)
        os.makedirs(folder, exist_ok=True)
        with open(os.path.join(folder, "Packages"), "wb") as stream:
            stream.write(packages)
        with open(os.path.join(folder, "Packages.gz"), "wb") as raw:
            with gzip.GzipFile(fileobj=raw, mode="wb", compresslevel=9, mtime=0) as stream:
                stream.write(packages)
        with open(os.path.join(folder, "Packages.xz"), "wb") as stream:
            stream.write(lzma.compress(packages, preset=9))


def write_release(repository, suite, component, architectures, fields, signed, valid_days):
    options = dict(fields, Suite=suite, Codename=suite, Components=component,
                   Architectures=" ".join(architectures), Date=release_time(signed))
    arguments = []
    for name, value in options.items():
        if value:
            arguments += ["-o", "APT::FTPArchive::Release::%s=%s" % (name, value)]
    # apt-ftparchive hashes whatever is in the folder, a Release there too: its output is kept
    # elsewhere until the indexes are all hashed.
    release = run("apt-ftparchive", *arguments, "release", os.path.join("dists", suite),
                  cwd=repository)
    # It counts a Valid-Until only from the present moment: the line is added here, after Date.
    date = "Date: %s\n" % options["Date"]
    if date not in release:
        raise Refusal("apt-ftparchive wrote no %r" % date.strip())
    valid_until = release_time(signed + datetime.timedelta(days=valid_days))
    return release.replace(date, date + "Valid-Until: %s\n" % valid_until, 1)


def archive_home(repository):
    home = os.environ.get(KEY_SETTING, "")
    if not home:
        return None
    home = os.path.realpath(home)
    for tree in (SOURCE_TREE, os.path.realpath(repository)):
        if home == tree or home.startswith(tree + os.sep):
            raise Refusal("%s names %s, inside %s: the archive key is to live outside the "
                          "source tree and the repository" % (KEY_SETTING, home, tree))
    if not os.path.isdir(home):
        raise Refusal("%s names %s, which is no folder" % (KEY_SETTING, home))
    return home


def signing_keys(home, fingerprints):
    """The keys of the keyring whose secret keys the archive's GnuPG home holds: each signs."""
    held = [fingerprint for fingerprint in fingerprints
            if subprocess.run(["gpg", "--homedir", home, "--batch", "--no-tty", "--with-colons",
                               "--list-secret-keys", fingerprint], stdout=subprocess.DEVNULL,
                              stderr=subprocess.DEVNULL).returncode == 0]
    if not held:
        raise Refusal("the GnuPG home that %s names holds no secret key of %s, the archive "
                      "keys that the package trusts" % (KEY_SETTING, ", ".join(fingerprints)))
    return held


def sign(home, fingerprints, suite_folder, release, keyring):
    gpg = ["gpg", "--homedir", home, "--batch", "--no-tty", "--yes", "--digest-algo", "SHA512"]
    for fingerprint in fingerprints:
        gpg += ["--local-user", fingerprint]
    path = os.path.join(suite_folder, "Release")
    with open(path, "w") as stream:
        stream.write(release)
    run(*gpg, "--clearsign", "--output", os.path.join(suite_folder, "InRelease"), path)
    run(*gpg, "--armor", "--detach-sign", "--output", os.path.join(suite_folder, "Release.gpg"),
        path)
    # What apt will do: check both signatures against the keyring the package installs.
    with ScratchGnupg() as gnupg:
        keyring = os.path.abspath(keyring)
        run("gpgv", "--homedir", gnupg.home, "--keyring", keyring,
            os.path.join(suite_folder, "InRelease"))
        run("gpgv", "--homedir", gnupg.home, "--keyring", keyring,
            os.path.join(suite_folder, "Release.gpg"), path)


def publish(arguments):
    repository = os.path.abspath(arguments.repository)
    home = archive_home(repository)
    if arguments.build_output:
        shutil.rmtree(repository, ignore_errors=True)
        if home is None:
            print("No apt repository written: %s names no GnuPG home with the archive key "
                  "(see the README, Updates)." % KEY_SETTING)
            return
    elif home is None:
        raise Refusal("%s names no GnuPG home with the archive key: no repository is written "
                      "unsigned" % KEY_SETTING)
    with ScratchGnupg() as gnupg:
        fingerprints = signing_keys(home, public_keys(gnupg, arguments.keyring))
    for deb in arguments.debs:
        add_to_pool(repository, arguments.component, deb)
    architectures = pool_architectures(repository, arguments.component)
    if not architectures:
        raise Refusal("%s has no packages in pool/%s" % (repository, arguments.component))
    try:
        signed = (datetime.datetime.fromisoformat(arguments.date) if arguments.date
                  else datetime.datetime.now(datetime.timezone.utc))
    except ValueError:
        raise Refusal("--date %r is no ISO 8601 time" % arguments.date) from None
    if signed.tzinfo is not None:
        signed = signed.astimezone(datetime.timezone.utc).replace(tzinfo=None)
    suite_folder = os.path.join(repository, "dists", arguments.suite)
    # The suite's indexes are written afresh from the pool, then signed; a suite that could not
    # be signed is not left behind to be served.
    shutil.rmtree(suite_folder, ignore_errors=True)
    try:
        write_indexes(repository, arguments.suite, arguments.component, architectures)
        fields = {"Origin": arguments.origin, "Label": arguments.label,
                  "Description": arguments.description}
        release = write_release(repository, arguments.suite, arguments.component,
                                architectures, fields, signed, arguments.valid_days)
        sign(home, fingerprints, suite_folder, release, arguments.keyring)
    except BaseException:
        shutil.rmtree(suite_folder, ignore_errors=True)
        raise
    print("apt repository %s: suite %s, signed by %s, valid until %s" % (
        repository, arguments.suite, ", ".join(fingerprints),
        release_time(signed + datetime.timedelta(days=arguments.valid_days))))


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    commands = parser.add_subparsers(dest="command", required=True)
    keyring = commands.add_parser("keyring", help="the package's keyring from the public key")
    keyring.add_argument("public_key")
    keyring.add_argument("output")
    command = commands.add_parser("publish", help="add packages, index and sign")
    command.add_argument("repository")
    command.add_argument("debs", nargs="*")
    command.add_argument("--keyring", required=True,
                         help="the keyring the packages install: its key signs")
    command.add_argument("--suite", required=True)
    command.add_argument("--component", required=True)
    command.add_argument("--origin", default="")
    command.add_argument("--label", default="")
    command.add_argument("--description", default="")
    command.add_argument("--valid-days", type=int, default=VALID_DAYS)
    command.add_argument("--date", help="the signing time written as Date (ISO 8601; now if "
                         "not given), e.g. to make a repository as a mirror frozen since then")
    command.add_argument("--build-output", action="store_true")
    arguments = parser.parse_args()
    try:
        if arguments.command == "keyring":
            write_keyring(arguments.public_key, arguments.output)
        else:
            if arguments.valid_days < 1:
                raise Refusal("--valid-days must be at least 1")
            publish(arguments)
    except Refusal as refusal:
        print("%s: %s" % (os.path.basename(sys.argv[0]), refusal), file=sys.stderr)
        sys.exit(1)


if __name__ == "__main__":
    main()
