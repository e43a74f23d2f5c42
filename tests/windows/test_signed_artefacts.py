"""The Windows artefacts signed as a release build signs them: make_artefacts.py with a throwaway
certificate authority and code-signing certificate made here (in a temporary folder, removed
afterwards), every signed file checked with osslsigncode against that authority, the uninstaller
as the installer writes it under Wine included.

  test_signed_artefacts.py                            the tests (unittest)
  test_signed_artefacts.py --upgrade-artefacts OUT    makes the artefacts of the upgrade version
                                                      into OUT for the Wine tests, signed with a
                                                      throwaway certificate, so that each of their
                                                      files differs from the package build's

The environment names the package build (CORVEL_WINDOWS_PACKAGE_BUILD), the upgrade version
(CORVEL_UPGRADE_VERSION) and the Wine session (CORVEL_WINE_ENV, CORVEL_WINE_STATE)."""

import http.server
import os
import shutil
import subprocess
import sys
import tempfile
import threading
import time
import unittest
from pathlib import Path

SOURCE = Path(__file__).resolve().parents[2]
MAKE_ARTEFACTS = SOURCE / "packaging" / "windows" / "make_artefacts.py"
PACKAGE_BUILD = Path(os.environ.get("CORVEL_WINDOWS_PACKAGE_BUILD",
                                    SOURCE / "build" / "windows-package"))
VERSION = os.environ.get("CORVEL_UPGRADE_VERSION", "0.2.0")
VALUES = PACKAGE_BUILD / "packaging" / "windows" / "product-values.json"
PROGRAM = PACKAGE_BUILD / "src" / "corvel.exe"
LOADER = PACKAGE_BUILD / "src" / "WebView2Loader.dll"
MSI_ACTIONS = PACKAGE_BUILD / "packaging" / "windows" / "msi_actions.dll"
PASSWORD = "throwaway pass phrase"
STEM = f"corvel-desktop-{VERSION}-x64"
# The files that are signed, and the one that goes out as it came.
SIGNED = [f"{STEM}-setup.exe", f"{STEM}.msi", "payload/corvel.exe", "payload/corvel-update.exe"]
UNCHANGED = "payload/WebView2Loader.dll"


def run(*command, **options):
    return subprocess.run([str(c) for c in command], stdout=subprocess.PIPE,
                          stderr=subprocess.STDOUT, text=True, **options)


def openssl(*arguments, folder):
    result = run("openssl", *arguments, cwd=folder)
    if result.returncode != 0:
        raise RuntimeError(f"openssl {arguments[0]}: {result.stdout}")


def make_authority(folder, name):
    openssl("req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", f"{name}.key",
            "-out", f"{name}.pem", "-days", "2", "-subj", f"/CN=Throwaway {name}",
            "-addext", "basicConstraints=critical,CA:TRUE",
            "-addext", "keyUsage=critical,keyCertSign", folder=folder)


def make_signer(folder):
    """A code-signing certificate issued by the authority "ca", in every form the build takes."""
    (folder / "password").write_text(PASSWORD + "\n")
    (folder / "signer.ext").write_text("basicConstraints=CA:FALSE\n"
                                       "keyUsage=critical,digitalSignature\n"
                                       "extendedKeyUsage=codeSigning\n")
    openssl("req", "-newkey", "rsa:2048", "-nodes", "-keyout", "signer.key", "-out",
            "signer.csr", "-subj", "/CN=Corvel Throwaway Signer", folder=folder)
    openssl("x509", "-req", "-in", "signer.csr", "-CA", "ca.pem", "-CAkey", "ca.key",
            "-CAcreateserial", "-out", "signer.pem", "-days", "2", "-extfile", "signer.ext",
            folder=folder)
    openssl("pkcs12", "-export", "-inkey", "signer.key", "-in", "signer.pem", "-certfile",
            "ca.pem", "-out", "signer.p12", "-passout", "file:password", folder=folder)
    openssl("pkey", "-in", "signer.key", "-aes256", "-out", "signer-encrypted.key",
            "-passout", "file:password", folder=folder)


def make_timestamp_authority(folder):
    """A timestamp server's certificate issued by "ca", and the configuration of openssl's."""
    (folder / "tsa.ext").write_text("basicConstraints=CA:FALSE\n"
                                    "keyUsage=critical,digitalSignature\n"
                                    "extendedKeyUsage=critical,timeStamping\n")
    openssl("req", "-newkey", "rsa:2048", "-nodes", "-keyout", "tsa.key", "-out", "tsa.csr",
            "-subj", "/CN=Throwaway Timestamps", folder=folder)
    openssl("x509", "-req", "-in", "tsa.csr", "-CA", "ca.pem", "-CAkey", "ca.key",
            "-CAcreateserial", "-out", "tsa.pem", "-days", "2", "-extfile", "tsa.ext",
            folder=folder)
    (folder / "tsa-serial").write_text("01\n")
    (folder / "tsa.cnf").write_text(
        "[ tsa ]\ndefault_tsa = tsa_config\n[ tsa_config ]\n"
        f"serial = {folder / 'tsa-serial'}\ncrypto_device = builtin\n"
        f"signer_cert = {folder / 'tsa.pem'}\nsigner_key = {folder / 'tsa.key'}\n"
        f"certs = {folder / 'tsa.pem'}\nsigner_digest = sha256\n"
        "default_policy = 1.2.3.4.1\ndigests = sha256, sha384, sha512\naccuracy = secs:1\n"
        "ess_cert_id_alg = sha256\n")


class TimestampServer:
    """An RFC 3161 timestamp server on loopback: openssl ts answers each query."""

    def __init__(self, folder):
        lock = threading.Lock()

        class Handler(http.server.BaseHTTPRequestHandler):
            def do_POST(self):
                query = self.rfile.read(int(self.headers["Content-Length"]))
                with lock:
                    (folder / "query.tsq").write_bytes(query)
                    result = run("openssl", "ts", "-reply", "-config", folder / "tsa.cnf",
                                 "-queryfile", folder / "query.tsq", "-out", folder / "reply.tsr")
                    reply = (folder / "reply.tsr").read_bytes() if result.returncode == 0 else b""
                self.send_response(200 if reply else 500)
                self.send_header("Content-Type", "application/timestamp-reply")
                self.send_header("Content-Length", str(len(reply)))
                self.end_headers()
                self.wfile.write(reply)

            def log_message(self, *arguments):
                pass

        self.server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        self.url = f"http://127.0.0.1:{self.server.server_address[1]}/"
        self.thread = threading.Thread(target=self.server.serve_forever, daemon=True)
        self.thread.start()

    def close(self):
        self.server.shutdown()
        self.server.server_close()
        self.thread.join()


def make(out, *signing):
    return run(sys.executable, "-B", MAKE_ARTEFACTS, "--values", VALUES, "--program", PROGRAM,
               "--loader", LOADER, "--msi-actions", MSI_ACTIONS, "--version", VERSION, "--out", out, *signing)


def verify(path, authority):
    return run("osslsigncode", "verify", "-CAfile", authority, "-in", path).returncode == 0


def files_under(folder):
    return sorted(str(p.relative_to(folder)) for p in folder.rglob("*"))


def wine(*arguments):
    return run(os.environ["CORVEL_WINE_ENV"], "run", os.environ["CORVEL_WINE_STATE"], *arguments)


def windows_path(path):
    return "Z:" + str(path).replace("/", "\\")


class SignedArtefacts(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.keys = Path(tempfile.mkdtemp(prefix="corvel-signing-"))
        cls.addClassCleanup(shutil.rmtree, cls.keys, True)
        make_authority(cls.keys, "ca")
        make_authority(cls.keys, "other-ca")
        make_signer(cls.keys)
        make_timestamp_authority(cls.keys)
        cls.forms = {
            "PKCS#12 with a password file": ["--pkcs12", cls.keys / "signer.p12",
                                             "--password-file", cls.keys / "password"],
            "PEM certificate and key": ["--certificate", cls.keys / "signer.pem",
                                        "--key", cls.keys / "signer.key"],
            "PEM certificate and encrypted key": ["--certificate", cls.keys / "signer.pem",
                                                  "--key", cls.keys / "signer-encrypted.key",
                                                  "--password-file", cls.keys / "password"],
        }

    def setUp(self):
        self.out = Path(tempfile.mkdtemp(prefix="corvel-artefacts-"))
        self.addCleanup(shutil.rmtree, self.out, True)

    def make_signed(self, form="PKCS#12 with a password file"):
        result = make(self.out, *self.forms[form])
        self.assertEqual(result.returncode, 0, result.stdout)
        return result

    def test_every_signed_artefact_verifies_against_the_authority_in_each_form(self):
        for form in self.forms:
            with self.subTest(form):
                out = self.out / form.replace(" ", "-").replace("#", "")
                result = make(out, *self.forms[form])
                self.assertEqual(result.returncode, 0, result.stdout)
                self.assertNotIn("not signed", result.stdout)
                self.assertNotIn(PASSWORD, result.stdout)
                # Only the artefacts: no key, password or work folder left beside them.
                self.assertEqual(files_under(out), sorted(["payload", *SIGNED, UNCHANGED]))
                for name in SIGNED:
                    self.assertTrue(verify(out / name, self.keys / "ca.pem"), name)
                    self.assertFalse(verify(out / name, self.keys / "other-ca.pem"), name)
                self.assertEqual((out / UNCHANGED).read_bytes(), LOADER.read_bytes())
                # The custom action's DLL inside the package.
                actions = out.parent / f"{out.name}-msi_actions.dll"
                with actions.open("wb") as dll:
                    subprocess.run(["msiinfo", "extract", str(out / f"{STEM}.msi"),
                                    "Binary.MsiActions"], stdout=dll, check=True)
                self.assertTrue(verify(actions, self.keys / "ca.pem"))

    def test_a_timestamp_server_dates_every_signature(self):
        server = TimestampServer(self.keys)
        self.addCleanup(server.close)
        result = make(self.out, *self.forms["PKCS#12 with a password file"],
                      "--timestamp", server.url)
        self.assertEqual(result.returncode, 0, result.stdout)
        for name in SIGNED:
            with self.subTest(name):
                check = run("osslsigncode", "verify", "-CAfile", self.keys / "ca.pem",
                            "-TSA-CAfile", self.keys / "ca.pem", "-in", self.out / name)
                self.assertEqual(check.returncode, 0, check.stdout)
                self.assertIn("Timestamp Server Signature verification: ok", check.stdout)

    def test_one_changed_byte_fails_the_check(self):
        self.make_signed()
        for name in SIGNED:
            with self.subTest(name):
                path = self.out / name
                data = bytearray(path.read_bytes())
                # In a package, a byte of the files' cabinet (a sector of the file may lie
                # unused); in a program, one in the middle.
                at = data.find(b"MSCF") + 64 if name.endswith(".msi") else len(data) // 2
                data[at] ^= 0x01
                path.write_bytes(data)
                self.assertFalse(verify(path, self.keys / "ca.pem"))

    def test_the_uninstaller_that_the_installer_writes_is_signed(self):
        self.make_signed()
        folder = self.out / "installed"
        result = wine(self.out / f"{STEM}-setup.exe", "/S", "/D=" + windows_path(folder))
        self.assertEqual(result.returncode, 0, result.stdout)
        try:
            self.assertTrue(verify(folder / "uninstall.exe", self.keys / "ca.pem"))
            self.assertEqual((folder / "corvel.exe").read_bytes(),
                             (self.out / "payload" / "corvel.exe").read_bytes())
        finally:
            # The uninstaller hands its work to a copy of itself and returns at once.
            wine(folder / "uninstall.exe", "/S")
            deadline = time.monotonic() + 60
            while folder.exists() and time.monotonic() < deadline:
                time.sleep(0.2)
        self.assertFalse(folder.exists())

    def test_an_unsigned_build_says_so_once_and_builds(self):
        result = make(self.out)
        self.assertEqual(result.returncode, 0, result.stdout)
        self.assertEqual(result.stdout.count("not signed"), 1, result.stdout)
        self.assertEqual(files_under(self.out), sorted(["payload", *SIGNED, UNCHANGED]))
        for name in SIGNED:
            self.assertFalse(verify(self.out / name, self.keys / "ca.pem"), name)
        self.assertEqual((self.out / "payload" / "corvel.exe").read_bytes(), PROGRAM.read_bytes())

    def test_unusable_settings_stop_the_build_and_leave_no_artefact(self):
        wrong = self.keys / "wrong-password"
        wrong.write_text("not the password\n")
        cases = {
            "a PKCS#12 file without its password": ["--pkcs12", self.keys / "signer.p12"],
            "the wrong password": ["--pkcs12", self.keys / "signer.p12", "--password-file", wrong],
            "a certificate without its key": ["--certificate", self.keys / "signer.pem"],
            "a missing file": ["--pkcs12", self.keys / "none.p12", "--password-file",
                               self.keys / "password"],
            "a timestamp without a certificate": ["--timestamp", "http://127.0.0.1:9/"],
        }
        for name, signing in cases.items():
            with self.subTest(name):
                out = self.out / name.replace(" ", "-")
                result = make(out, *signing)
                self.assertNotEqual(result.returncode, 0, result.stdout)
                self.assertIn("make_artefacts.py: ", result.stdout)
                self.assertNotIn(PASSWORD, result.stdout)
                self.assertEqual(files_under(out) if out.exists() else [], [])


def make_upgrade_artefacts(out):
    # Without a package build, only the installer tests have nothing to install, and they say so:
    # the rest of the Windows suite, which shares this set-up, still runs.
    if not (PROGRAM.exists() and VALUES.exists() and MSI_ACTIONS.exists()):
        print(f"No package build in {PACKAGE_BUILD}: no upgrade artefacts made.")
        return 0
    with tempfile.TemporaryDirectory(prefix="corvel-signing-") as keys:
        keys = Path(keys)
        make_authority(keys, "ca")
        make_signer(keys)
        shutil.rmtree(out, ignore_errors=True)
        result = make(out, "--pkcs12", keys / "signer.p12", "--password-file", keys / "password")
    sys.stdout.write(result.stdout)
    return result.returncode


if __name__ == "__main__":
    if len(sys.argv) == 3 and sys.argv[1] == "--upgrade-artefacts":
        sys.exit(make_upgrade_artefacts(Path(sys.argv[2])))
    unittest.main()
