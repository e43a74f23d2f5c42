// The update manifest: what the update server offers, signed with the release key. This file
// reads it; checking the signature is the platform's part (see updater/win32/).
//
// The served document is one line naming the signature, then the signed bytes:
//
//   ecdsa-p256-sha256 <r||s of the signature, 128 hexadecimal digits>\n
//   {"product": "com.corvelhq.corvel", "channel": "stable", "version": "0.2.0",
//    "minimum_version": "0.1.0", "expires": "2027-02-01T00:00:00Z",
//    "installer_url": "https://<the manifest's origin>/...", "installer_size": 4182016,
//    "installer_sha256": "<64 hexadecimal digits>", "installer_signer": "Corvel Technologies Inc.",
//    "rollout_percent": 100}
//
// The signature is ECDSA P-256 over the SHA-256 of every byte after the first line's "\n".
// tools/sign-update-manifest writes such a document.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "checked.hpp"
#include "version.hpp"

namespace corvel::update {

inline constexpr std::string_view signature_scheme = "ecdsa-p256-sha256";
// No manifest is larger; the updater stops reading there.
inline constexpr std::size_t max_manifest_size = 64 * 1024;
// No installer is larger than this, whatever a manifest says.
inline constexpr std::uint64_t max_installer_size = 1024ull * 1024 * 1024;

struct SignedDocument {
  std::array<std::uint8_t, 64> signature{};  // r then s, 32 bytes each, big-endian
  std::string_view body;                     // the signed bytes
};

struct Manifest {
  std::string product;
  std::string channel;
  Version version;
  Version minimum_version;   // the lowest installed version that may take this one
  std::int64_t expires = 0;  // seconds since 1970-01-01T00:00:00Z
  std::string installer_url;
  std::uint64_t installer_size = 0;
  std::array<std::uint8_t, 32> installer_sha256{};
  std::string installer_signer;  // the subject name of the installer's Authenticode signer
  unsigned rollout_percent = 0;  // 0 to 100
};

// Splits the served document into its signature and the signed bytes (a view into `document`).
Checked<SignedDocument> split_signed_document(std::string_view document);
// Reads the signed bytes. Only call it once the signature has been verified.
Checked<Manifest> read_manifest(std::string_view body);

// "2027-02-01T00:00:00Z" as seconds since 1970, and back.
Checked<std::int64_t> parse_utc_time(std::string_view text);
std::string format_utc_time(std::int64_t seconds);

// Hexadecimal digits (either case) into bytes; false when `text` is not exactly 2 * N digits.
bool parse_hex(std::string_view text, std::uint8_t* bytes, std::size_t count);
std::string to_hex(const std::uint8_t* bytes, std::size_t count);

}  // namespace corvel::update
