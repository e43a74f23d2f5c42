"""Writes the header of the updater's compiled-in manifest key from a P-256 public key in PEM.

    embed_key.py KEY.pem OUTPUT.hpp

The PEM holds a SubjectPublicKeyInfo (what `openssl ec -pubout` writes): its DER ends in the
uncompressed point, 0x04 then X and Y, which is what BCrypt's ECCPUBLIC blob carries.
"""

import base64
import sys

# SubjectPublicKeyInfo of an id-ecPublicKey on prime256v1, up to the point's first byte (0x04).
P256_SPKI_PREFIX = bytes.fromhex("3059301306072a8648ce3d020106082a8648ce3d030107034200" + "04")


def main():
    source, output = sys.argv[1:3]
    lines = open(source, encoding="ascii").read().split()
    text = "".join(lines)
    begin, end = "-----BEGINPUBLICKEY-----", "-----ENDPUBLICKEY-----"
    if not (text.startswith(begin) and text.endswith(end)):
        sys.exit(f"{source}: not a PEM public key")
    der = base64.b64decode(text[len(begin):-len(end)])
    if len(der) != len(P256_SPKI_PREFIX) + 64 or not der.startswith(P256_SPKI_PREFIX):
        sys.exit(f"{source}: not an uncompressed ECDSA P-256 public key")
    point = der[len(P256_SPKI_PREFIX):]
    body = ",".join(f"0x{b:02x}" for b in point)
    with open(output, "w", encoding="ascii") as f:
        f.write("// Written by updater/embed_key.py from " + source.split("/")[-1] + ".\n"
                "#pragma once\n\n#include <array>\n#include <cstdint>\n\n"
                "namespace corvel::update::hooks {\n\n"
                "inline constexpr std::array<std::uint8_t, 64> release_manifest_key = {" + body +
                "};\n\n}  // namespace corvel::update::hooks\n")


if __name__ == "__main__":
    main()
