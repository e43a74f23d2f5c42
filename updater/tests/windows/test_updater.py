"""corvel-update.exe under Wine against a loopback HTTPS update server.

Each case installs version 0.1.0 of a stand-in program (fake_program.cpp) into the prefix's
per-user install folder beside the updater, serves a manifest and an installer, runs the updater
and checks which version is in place afterwards and the last line of the updater's log. The keys
(the manifest key, a certificate authority, the installer's signers, the server's certificate) are
made for the run in a temporary folder and removed with it. The manifests are signed with
tools/sign-update-manifest.

Wine's WinVerifyTrust accepts a signature that chains to an untrusted root (see the platform
notes), so the throwaway authority is never installed: the valid installer passes here as it
would pass on Windows only with a trusted authority.
"""

import datetime
import hashlib
import http.server
import json
import os
import shutil
import ssl
import subprocess
import tempfile
import threading
import unittest

WINE_ENV = os.environ["CORVEL_WINE_ENV"]
WINE_STATE = os.environ["CORVEL_WINE_STATE"]
UPDATER = os.environ["CORVEL_UPDATER"]
SHIPPED_UPDATER = os.environ.get("CORVEL_SHIPPED_UPDATER", "")
OLD_PROGRAM = os.environ["CORVEL_FAKE_OLD"]
NEW_PROGRAM = os.environ["CORVEL_FAKE_NEW"]
SIGN_TOOL = os.environ["CORVEL_SIGN_TOOL"]
POLICY_KEY = "Software\\Policies\\" + os.environ["CORVEL_POLICY_KEY"]
PORT = 47445
ORIGIN = f"https://127.0.0.1:{PORT}"
MANIFEST_PATH = "/windows/stable/manifest"
INSTALLER_PATH = "/windows/corvel-desktop-0.2.0-x64-setup.exe"
SIGNER = "Corvel Technologies Inc."
# Install ids whose rollout slot (the first eight bytes modulo 100) is 0 and 99.
FIRST_SLOT_ID = "00" * 16
LAST_SLOT_ID = "0000000000000063" + "00" * 8


def run(*command, **options):
    return subprocess.run(command, check=True, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                          text=True, **options)


def wine(*command, **options):
    return subprocess.run([WINE_ENV, "run", WINE_STATE, *command], stdout=subprocess.PIPE,
                          stderr=subprocess.PIPE, text=True, timeout=180, **options)


class UpdateServer:
    """Serves `files` (path -> bytes) over https on loopback and counts the requests."""

    def __init__(self, certificate, key):
        self.files = {}
        self.requests = []
        server = self

        class Handler(http.server.BaseHTTPRequestHandler):
            def do_GET(self):
                server.requests.append(self.path)
                body = server.files.get(self.path)
                if body is None:
                    self.send_error(404)
                    return
                if isinstance(body, str):  # an address to send the client to
                    self.send_response(302)
                    self.send_header("Location", body)
                    self.send_header("Content-Length", "0")
                    self.end_headers()
                    return
                self.send_response(200)
                self.send_header("Content-Length", str(len(body)))
                self.end_headers()
                self.wfile.write(body)

            def log_message(self, *args):
                pass

        self.httpd = http.server.ThreadingHTTPServer(("127.0.0.1", PORT), Handler)
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(certificate, key)
        self.httpd.socket = context.wrap_socket(self.httpd.socket, server_side=True)
        self.thread = threading.Thread(target=self.httpd.serve_forever, daemon=True)
        self.thread.start()

    def close(self):
        self.httpd.shutdown()
        self.httpd.server_close()


class Keys:
    """The run's throwaway keys and certificates, and the installers signed with them."""

    def __init__(self, folder):
        self.folder = folder
        path = lambda name: os.path.join(folder, name)
        # The manifest key and its public point (the last 64 bytes of the DER public key).
        self.manifest_key = path("manifest.key")
        run("openssl", "ecparam", "-name", "prime256v1", "-genkey", "-noout", "-out",
            self.manifest_key)
        der = subprocess.run(["openssl", "ec", "-in", self.manifest_key, "-pubout", "-outform",
                              "DER"], check=True, capture_output=True).stdout
        self.public_point = der[-64:].hex()
        self.other_manifest_key = path("other-manifest.key")
        run("openssl", "ecparam", "-name", "prime256v1", "-genkey", "-noout", "-out",
            self.other_manifest_key)
        # The server's self-signed certificate. Its name is in the subject only: Wine's WinHTTP
        # matches 127.0.0.1 against the common name but not against an IP subjectAltName, and the
        # test build ignores an unknown authority only, not a wrong name.
        self.server_key, self.server_certificate = path("server.key"), path("server.pem")
        run("openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", self.server_key, "-out", self.server_certificate, "-days", "2",
            "-subj", "/CN=127.0.0.1")
        # A certificate authority and two code signers under it.
        ca_key, ca = path("ca.key"), path("ca.pem")
        run("openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", ca_key, "-out",
            ca, "-days", "2", "-subj", "/CN=Corvel Test Root",
            "-addext", "basicConstraints=critical,CA:TRUE",
            "-addext", "keyUsage=critical,keyCertSign,cRLSign")
        extensions = path("signer.ext")
        with open(extensions, "w") as f:
            f.write("basicConstraints=CA:FALSE\nkeyUsage=critical,digitalSignature\n"
                    "extendedKeyUsage=codeSigning\n")
        self.signers = {}
        for name in (SIGNER, "Someone Else Ltd"):
            key, request = path(name + ".key"), path(name + ".csr")
            certificate, chain = path(name + ".pem"), path(name + ".chain.pem")
            run("openssl", "req", "-newkey", "rsa:2048", "-nodes", "-keyout", key, "-out", request,
                "-subj", "/CN=" + name)
            run("openssl", "x509", "-req", "-in", request, "-CA", ca, "-CAkey", ca_key,
                "-CAcreateserial", "-out", certificate, "-days", "2", "-extfile", extensions)
            with open(chain, "w") as out:
                for part in (certificate, ca):
                    with open(part) as f:
                        out.write(f.read())
            self.signers[name] = (key, chain)

    def sign_installer(self, program, signer, output):
        key, chain = self.signers[signer]
        run("osslsigncode", "sign", "-certs", chain, "-key", key, "-n", "Corvel", "-in", program,
            "-out", output)

    def sign_manifest(self, fields, installer=None, key=None):
        body, output = os.path.join(self.folder, "body.json"), os.path.join(self.folder, "manifest")
        with open(body, "w") as f:
            json.dump(fields, f)
        command = [SIGN_TOOL, "--body", body, "--output", output]
        if installer is not None:
            command += ["--installer", installer]
        env = dict(os.environ, CORVEL_UPDATE_SIGNING_KEY=key or self.manifest_key)
        subprocess.run(command, check=True, env=env)
        with open(output, "rb") as f:
            return f.read()


def utc(days):
    moment = datetime.datetime.now(datetime.timezone.utc) + datetime.timedelta(days=days)
    return moment.strftime("%Y-%m-%dT%H:%M:%SZ")


class UpdaterUnderWine(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.temporary = tempfile.TemporaryDirectory(prefix="corvel-update-test-")
        folder = cls.temporary.name
        cls.keys = Keys(folder)
        cls.installers = {}
        signed = os.path.join(folder, "signed.exe")
        cls.keys.sign_installer(NEW_PROGRAM, SIGNER, signed)
        cls.installers["signed"] = signed
        other = os.path.join(folder, "other-signer.exe")
        cls.keys.sign_installer(NEW_PROGRAM, "Someone Else Ltd", other)
        cls.installers["other signer"] = other
        cls.installers["unsigned"] = NEW_PROGRAM
        # One byte of the code changed after signing (the PE header's checksum and the
        # signature stay as they were).
        tampered = os.path.join(folder, "tampered.exe")
        data = bytearray(open(signed, "rb").read())
        data[0x400 + 100] ^= 0xFF
        open(tampered, "wb").write(bytes(data))
        cls.installers["tampered"] = tampered

        cls.server = UpdateServer(cls.keys.server_certificate, cls.keys.server_key)
        local = wine("cmd", "/c", "echo %LOCALAPPDATA%").stdout.strip()
        cls.windows_folder = local + "\\Programs\\Corvel"
        unix = wine("winepath", "-u", cls.windows_folder).stdout.strip()
        cls.folder = unix.rstrip("/")

    @classmethod
    def tearDownClass(cls):
        cls.server.close()
        cls.temporary.cleanup()
        shutil.rmtree(cls.folder, ignore_errors=True)

    def setUp(self):
        shutil.rmtree(self.folder, ignore_errors=True)
        os.makedirs(self.folder)
        shutil.copy(OLD_PROGRAM, os.path.join(self.folder, "corvel.exe"))
        shutil.copy(UPDATER, os.path.join(self.folder, "corvel-update.exe"))
        self.write_state(FIRST_SLOT_ID, 0, "0.1.0")
        self.server.files.clear()
        self.server.requests.clear()

    def tearDown(self):
        for root in ("HKCU", "HKLM"):
            wine("reg", "delete", root + "\\" + POLICY_KEY, "/f")

    # The pieces of a case.
    def write_state(self, install_id, last_check, highest_seen):
        with open(os.path.join(self.folder, "corvel-update.state"), "w") as f:
            f.write(f"corvel-update-state 1\ninstall-id {install_id}\nlast-check {last_check}\n"
                    f"highest-seen {highest_seen}\n")

    def read_state(self):
        with open(os.path.join(self.folder, "corvel-update.state")) as f:
            return dict(line.split(" ", 1) for line in f.read().splitlines()[1:])

    def offer(self, installer="signed", key=None, after_signing=None, **fields):
        manifest = {
            "product": "com.corvelhq.corvel", "channel": "stable", "version": "0.2.0",
            "minimum_version": "0.1.0", "expires": utc(7), "installer_url": ORIGIN + INSTALLER_PATH,
            "installer_signer": SIGNER, "rollout_percent": 100,
        }
        manifest.update(fields)
        path = self.installers[installer]
        document = self.keys.sign_manifest(manifest, installer=path, key=key)
        if after_signing:
            document = after_signing(document)
        self.server.files[MANIFEST_PATH] = document
        with open(path, "rb") as f:
            self.server.files[INSTALLER_PATH] = f.read()

    def run_updater(self, updater="corvel-update.exe"):
        result = wine(self.windows_folder + "\\" + updater,
                      env=dict(os.environ, CORVEL_UPDATE_TEST_KEY=self.keys.public_point))
        self.assertEqual(result.returncode, 0, result.stderr)

    def installed(self):
        with open(os.path.join(self.folder, "corvel.exe"), "rb") as f:
            data = f.read()
        for name, path in (("0.1.0", OLD_PROGRAM), ("0.2.0", self.installers["signed"])):
            with open(path, "rb") as f:
                if f.read() == data:
                    return name
        return "something else"

    def last_log_line(self):
        with open(os.path.join(self.folder, "corvel-update.log")) as f:
            lines = f.read().splitlines()
        self.assertTrue(lines)
        return lines[-1]

    def expect(self, version, line):
        self.assertEqual(self.installed(), version)
        last = self.last_log_line()
        self.assertIn(line, last)
        # One line, with its time first; no address with a query or user name in it.
        self.assertRegex(last, r"^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ (installed|refused|off|skipped|failed): ")
        self.assertNotIn("@", last)
        return last

    # The cases.
    def test_a_valid_update_is_installed_silently(self):
        self.offer()
        self.run_updater()
        self.expect("0.2.0", "installed: version 0.2.0 (was 0.1.0)")
        self.assertEqual(self.read_state()["highest-seen"], "0.2.0")
        self.assertNotEqual(self.read_state()["last-check"], "0")
        # The updater is back in place, the download gone.
        self.assertTrue(os.path.exists(os.path.join(self.folder, "corvel-update.exe")))
        self.assertEqual(os.listdir(os.path.join(self.folder, "updates")), [])
        self.assertEqual(self.server.requests, [MANIFEST_PATH, INSTALLER_PATH])

    def test_refusals_keep_the_installed_version(self):
        def body_changed(document):
            return document.replace(b'"rollout_percent": 100', b'"rollout_percent": 99')

        cases = [
            ("bad signature", dict(after_signing=body_changed),
             "refused: the manifest's signature does not verify"),
            ("another key", dict(key=self.keys.other_manifest_key),
             "refused: the manifest's signature does not verify"),
            ("expired", dict(expires=utc(-1)), "refused: the manifest expired at "),
            ("other product", dict(product="com.corvelhq.other"),
             "refused: the manifest is for another product (com.corvelhq.other)"),
            ("other channel", dict(channel="beta"),
             "refused: the manifest is for another channel (beta)"),
            ("older", dict(version="0.0.9"),
             "refused: version 0.0.9 is not above the installed version 0.1.0"),
            ("equal", dict(version="0.1.0"),
             "refused: version 0.1.0 is not above the installed version 0.1.0"),
            ("too old to update", dict(minimum_version="0.1.1"),
             "refused: the installed version 0.1.0 is below the lowest that may take version 0.2.0"),
            ("other origin", dict(installer_url="https://localhost:%d%s" % (PORT, INSTALLER_PATH)),
             "refused: the installer's address https://localhost:47445/windows/corvel-desktop-0.2.0"),
            ("unsigned installer", dict(installer="unsigned"),
             "refused: the installer's Authenticode signature does not verify (0x800B0100)"),
            ("tampered installer", dict(installer="tampered"),
             "refused: the installer's Authenticode signature does not verify (0x80096010)"),
            ("other signer", dict(installer="other signer"),
             'refused: the installer is signed by "Someone Else Ltd", not by "Corvel Technologies Inc."'),
        ]
        for name, change, line in cases:
            with self.subTest(name):
                self.setUp()
                self.offer(**change)
                self.run_updater()
                self.expect("0.1.0", line)
                self.assertEqual(os.listdir(os.path.join(self.folder, "updates"))
                                 if os.path.isdir(os.path.join(self.folder, "updates")) else [], [])

    def test_a_download_that_differs_from_the_manifest_is_refused(self):
        with open(self.installers["signed"], "rb") as f:
            data = f.read()
        cases = [
            ("too big", dict(installer_size=len(data) - 1),
             f"refused: the download is larger than the manifest's {len(data) - 1} bytes"),
            ("too small", dict(installer_size=len(data) + 1),
             f"refused: the download is {len(data)} bytes, not the manifest's {len(data) + 1}"),
            ("wrong hash", dict(installer_sha256=hashlib.sha256(b"other").hexdigest()),
             "is not the manifest's"),
        ]
        for name, fields, line in cases:
            with self.subTest(name):
                self.setUp()
                manifest = {
                    "product": "com.corvelhq.corvel", "channel": "stable", "version": "0.2.0",
                    "minimum_version": "0.1.0", "expires": utc(7),
                    "installer_url": ORIGIN + INSTALLER_PATH, "installer_signer": SIGNER,
                    "rollout_percent": 100, "installer_size": len(data),
                    "installer_sha256": hashlib.sha256(data).hexdigest(),
                }
                manifest.update(fields)
                self.server.files[MANIFEST_PATH] = self.keys.sign_manifest(manifest)
                self.server.files[INSTALLER_PATH] = data
                self.run_updater()
                last = self.expect("0.1.0", line)
                if name == "wrong hash":
                    self.assertIn(hashlib.sha256(data).hexdigest(), last)

    def test_a_version_below_the_highest_seen_is_a_rollback(self):
        self.write_state(FIRST_SLOT_ID, 0, "0.3.0")
        self.offer()
        self.run_updater()
        self.expect("0.1.0", "refused: version 0.2.0 is below version 0.3.0 offered before (a rollback)")
        self.assertEqual(self.read_state()["highest-seen"], "0.3.0")

    def test_the_rollout_adds_installs_as_it_grows(self):
        self.write_state(LAST_SLOT_ID, 0, "0.1.0")
        self.offer(rollout_percent=99)
        self.run_updater()
        self.expect("0.1.0", "refused: version 0.2.0 is rolled out to 99% of installs, not yet to this one")
        # Seen, though not taken: a later lower offer would be a rollback.
        self.assertEqual(self.read_state()["highest-seen"], "0.2.0")
        self.write_state(LAST_SLOT_ID, 0, "0.2.0")
        self.offer(rollout_percent=100)
        self.run_updater()
        self.expect("0.2.0", "installed: version 0.2.0 (was 0.1.0)")

    def test_a_policy_turns_it_off(self):
        for root in ("HKCU", "HKLM"):
            with self.subTest(root):
                self.setUp()
                self.offer()
                wine("reg", "add", root + "\\" + POLICY_KEY, "/v", "DisableUpdates", "/t",
                     "REG_DWORD", "/d", "1", "/f")
                self.run_updater()
                self.expect("0.1.0", f"off: updates are turned off by policy ({root}\\{POLICY_KEY} DisableUpdates)")
                self.assertEqual(self.server.requests, [])
                self.tearDown()
        # A value of 0 leaves it on.
        self.setUp()
        self.offer()
        wine("reg", "add", "HKCU\\" + POLICY_KEY, "/v", "DisableUpdates", "/t", "REG_DWORD", "/d",
             "0", "/f")
        self.run_updater()
        self.expect("0.2.0", "installed: version 0.2.0")

    def test_a_running_program_waits_for_the_next_check(self):
        self.offer()
        program = subprocess.Popen([WINE_ENV, "run", WINE_STATE, self.windows_folder + "\\corvel.exe"],
                                   stdin=subprocess.PIPE, stdout=subprocess.DEVNULL,
                                   stderr=subprocess.DEVNULL)
        try:
            marker = os.path.join(self.folder, "corvel.exe.running")
            deadline = datetime.datetime.now() + datetime.timedelta(seconds=60)
            while not os.path.exists(marker):
                self.assertLess(datetime.datetime.now(), deadline, "the program did not start")
                threading.Event().wait(0.1)
            self.run_updater()
            self.expect("0.1.0", "refused: a copy of the program is running; version 0.2.0 is installed at the next check")
            self.assertEqual(self.read_state()["last-check"], "0")
        finally:
            program.stdin.close()
            program.wait(timeout=60)
        # Once it has ended, the next start installs.
        self.run_updater()
        self.expect("0.2.0", "installed: version 0.2.0 (was 0.1.0)")

    def test_it_checks_at_most_once_a_day(self):
        now = int(datetime.datetime.now(datetime.timezone.utc).timestamp())
        self.write_state(FIRST_SLOT_ID, now - 3600, "0.1.0")
        self.offer()
        self.run_updater()
        self.expect("0.1.0", "skipped: the last check was less than a day ago")
        self.assertEqual(self.server.requests, [])
        self.write_state(FIRST_SLOT_ID, now - 86400, "0.1.0")
        self.run_updater()
        self.expect("0.2.0", "installed: version 0.2.0")

    def test_a_missing_manifest_is_tried_again_at_the_next_start(self):
        self.run_updater()
        self.expect("0.1.0", f"failed: fetching the manifest: the server answered 404 ({ORIGIN}{MANIFEST_PATH})")
        self.assertEqual(self.read_state()["last-check"], "0")

    def test_a_redirect_is_not_followed(self):
        self.offer()
        self.server.files["/elsewhere"] = self.server.files[MANIFEST_PATH]
        self.server.files[MANIFEST_PATH] = ORIGIN + "/elsewhere"
        self.run_updater()
        self.expect("0.1.0", f"failed: fetching the manifest: the server answered 302 ({ORIGIN}{MANIFEST_PATH})")
        self.assertEqual(self.server.requests, [MANIFEST_PATH])

    def test_a_damaged_state_file_is_made_anew(self):
        with open(os.path.join(self.folder, "corvel-update.state"), "w") as f:
            f.write("corvel-update-state 1\ninstall-id 12\n")
        self.offer()
        self.run_updater()
        self.expect("0.2.0", "installed: version 0.2.0 (was 0.1.0)")
        with open(os.path.join(self.folder, "corvel-update.log")) as f:
            self.assertIn("note: a new state file, the old one was damaged: the state file's "
                          "install-id is not 32 hexadecimal digits", f.read().splitlines()[0])
        state = self.read_state()
        self.assertRegex(state["install-id"], "^[0-9a-f]{32}$")
        self.assertNotEqual(state["install-id"], FIRST_SLOT_ID)
        self.assertEqual(state["highest-seen"], "0.2.0")

    def test_a_per_machine_install_is_left_to_its_administrators(self):
        machine = wine("cmd", "/c", "echo %ProgramFiles%").stdout.strip() + "\\Corvel"
        folder = wine("winepath", "-u", machine).stdout.strip().rstrip("/")
        shutil.rmtree(folder, ignore_errors=True)
        os.makedirs(folder)
        try:
            shutil.copy(OLD_PROGRAM, os.path.join(folder, "corvel.exe"))
            shutil.copy(UPDATER, os.path.join(folder, "corvel-update.exe"))
            self.offer()
            result = wine(machine + "\\corvel-update.exe",
                          env=dict(os.environ, CORVEL_UPDATE_TEST_KEY=self.keys.public_point))
            self.assertEqual(result.returncode, 0, result.stderr)
            with open(os.path.join(folder, "corvel-update.log")) as f:
                last = f.read().splitlines()[-1]
            self.assertIn("off: " + machine + " is not a per-user install", last)
            self.assertEqual(self.server.requests, [])
            with open(os.path.join(folder, "corvel.exe"), "rb") as f, open(OLD_PROGRAM, "rb") as old:
                self.assertEqual(f.read(), old.read())
        finally:
            shutil.rmtree(folder, ignore_errors=True)

    @unittest.skipUnless(os.path.isfile(SHIPPED_UPDATER), "no shipped updater built (windows-release)")
    def test_the_shipped_updater_has_no_test_key(self):
        # Its address is the release one, which a test cannot reach: what is checked is that the
        # test build's way in is absent from it.
        with open(SHIPPED_UPDATER, "rb") as f:
            data = f.read()
        self.assertIn("DisableUpdates".encode("utf-16-le"), data)
        # It asks for no elevation, whatever its name suggests to Windows' installer detection.
        self.assertIn(b'<requestedExecutionLevel level="asInvoker"', data)
        self.assertNotIn(b"CORVEL_UPDATE_TEST_KEY", data)
        self.assertNotIn("CORVEL_UPDATE_TEST_KEY".encode("utf-16-le"), data)

if __name__ == "__main__":
    unittest.main()
