"""tools/sign-update-manifest: what it writes verifies with openssl, and its key stays outside."""

import hashlib
import importlib.machinery
import importlib.util
import json
import os
import subprocess
import tempfile
import unittest

TOOL = os.environ["CORVEL_SIGN_TOOL"]
SOURCE = os.path.dirname(os.path.dirname(os.path.realpath(TOOL)))


def load_tool():
    loader = importlib.machinery.SourceFileLoader("sign_update_manifest", TOOL)
    spec = importlib.util.spec_from_loader(loader.name, loader)
    module = importlib.util.module_from_spec(spec)
    loader.exec_module(module)
    return module


def der_integer(value):
    data = value.to_bytes((value.bit_length() + 8) // 8 or 1, "big")  # a leading 0 keeps it positive
    return bytes([0x02, len(data)]) + data


class SignTool(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.TemporaryDirectory(prefix="corvel-sign-test-")
        self.key = os.path.join(self.folder.name, "manifest.key")
        subprocess.run(["openssl", "ecparam", "-name", "prime256v1", "-genkey", "-noout", "-out",
                        self.key], check=True)

    def tearDown(self):
        self.folder.cleanup()

    def sign(self, key, fields, installer=None):
        body = os.path.join(self.folder.name, "body.json")
        output = os.path.join(self.folder.name, "manifest")
        with open(body, "w") as f:
            json.dump(fields, f)
        command = [TOOL, "--body", body, "--output", output]
        if installer:
            command += ["--installer", installer]
        result = subprocess.run(command, env=dict(os.environ, CORVEL_UPDATE_SIGNING_KEY=key),
                                capture_output=True, text=True)
        return result, output

    def test_the_signature_line_verifies_over_the_body(self):
        installer = os.path.join(self.folder.name, "setup.exe")
        with open(installer, "wb") as f:
            f.write(b"MZ" + bytes(1000))
        result, output = self.sign(self.key, {"product": "com.corvelhq.corvel"}, installer)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(result.stdout + result.stderr, "")
        with open(output, "rb") as f:
            line, body = f.read().split(b"\n", 1)
        scheme, signature = line.split(b" ")
        self.assertEqual(scheme, b"ecdsa-p256-sha256")
        raw = bytes.fromhex(signature.decode())
        self.assertEqual(len(raw), 64)
        fields = json.loads(body)
        self.assertEqual(fields["installer_size"], 1002)
        self.assertEqual(fields["installer_sha256"], hashlib.sha256(b"MZ" + bytes(1000)).hexdigest())
        # r||s back to DER, checked by openssl against the public key.
        r, s = int.from_bytes(raw[:32], "big"), int.from_bytes(raw[32:], "big")
        sequence = der_integer(r) + der_integer(s)
        der = bytes([0x30, len(sequence)]) + sequence
        paths = {name: os.path.join(self.folder.name, name) for name in ("sig", "body", "pub")}
        open(paths["sig"], "wb").write(der)
        open(paths["body"], "wb").write(body)
        subprocess.run(["openssl", "ec", "-in", self.key, "-pubout", "-out", paths["pub"]],
                       check=True, capture_output=True)
        verified = subprocess.run(["openssl", "dgst", "-sha256", "-verify", paths["pub"],
                                   "-signature", paths["sig"], paths["body"]], capture_output=True)
        self.assertEqual(verified.returncode, 0, verified.stderr)

    def test_short_and_padded_integers_become_32_bytes_each(self):
        tool = load_tool()
        r, s = 0x1234, (1 << 255) | 5  # s needs a leading zero byte in DER
        sequence = der_integer(r) + der_integer(s)
        raw = tool.der_signature_to_raw(bytes([0x30, len(sequence)]) + sequence)
        self.assertEqual(raw, r.to_bytes(32, "big") + s.to_bytes(32, "big"))
        with self.assertRaises(ValueError):
            too_long = der_integer(1 << 256) + der_integer(1)
            tool.der_signature_to_raw(bytes([0x30, len(too_long)]) + too_long)

    def test_refuses_a_key_in_the_tree_or_none(self):
        result, _ = self.sign(os.path.join(SOURCE, "README.md"), {})
        self.assertNotEqual(result.returncode, 0)
        self.assertIn("outside the source tree", result.stderr)
        result, _ = self.sign("", {})
        self.assertIn("CORVEL_UPDATE_SIGNING_KEY must name", result.stderr)

    def test_refuses_a_key_that_is_not_p256(self):
        rsa = os.path.join(self.folder.name, "rsa.key")
        subprocess.run(["openssl", "genrsa", "-out", rsa, "2048"], check=True, capture_output=True)
        result, output = self.sign(rsa, {})
        self.assertNotEqual(result.returncode, 0)
        self.assertIn("not an ECDSA P-256 key", result.stderr)
        self.assertNotIn("PRIVATE", result.stderr)


if __name__ == "__main__":
    unittest.main()
