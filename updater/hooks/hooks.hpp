// What a test build of the updater adds, all in one place. A shipped updater links
// hooks/shipped_hooks.cpp (the release key, nothing else), a test build hooks/test_hooks.cpp; the
// choice is made at link time (updater/CMakeLists.txt), so a shipped updater carries none of the
// test code.
#pragma once

#include <windows.h>
#include <winhttp.h>

#include <array>
#include <cstdint>

namespace corvel::update::hooks {

// The public key that manifests must be signed with: X then Y of a P-256 point, big-endian.
std::array<std::uint8_t, 64> manifest_key();

// Called for every request before it is sent. A test build accepts the loopback fixture's
// certificate here; a shipped build leaves the request to the system's certificate store.
bool prepare_request(HINTERNET request);

}  // namespace corvel::update::hooks
