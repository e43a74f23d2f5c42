// What the updater verifies with the system's own cryptography: the manifest's ECDSA P-256
// signature and hashes (BCrypt), the installer's Authenticode signature and its signer (WinTrust).
#pragma once

#include <windows.h>

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "checked.hpp"

namespace corvel::update::win32 {

using Sha256 = std::array<std::uint8_t, 32>;

Checked<Sha256> sha256_of(std::string_view bytes);
// The SHA-256 of the whole file, read from its start.
Checked<Sha256> sha256_of_file(HANDLE file);

// Empty when `signature` (r||s) is `key`'s (X||Y) over `body`; otherwise why not.
std::string verify_manifest_signature(std::string_view body,
                                      const std::array<std::uint8_t, 64>& signature,
                                      const std::array<std::uint8_t, 64>& key);

// Verifies the Authenticode signature of the file at `path` (open as `file`), with revocation
// checks of the whole chain, and answers the signer's name (its certificate's subject).
Checked<std::string> authenticode_signer(const std::wstring& path, HANDLE file);

// 16 random bytes from the system's generator.
Checked<std::array<std::uint8_t, 16>> random_id();

}  // namespace corvel::update::win32
