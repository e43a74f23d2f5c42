// The shipped updater's hooks: the release key compiled in, requests as the system makes them.
#include "hooks.hpp"
#include "release_key.hpp"  // generated from updater/keys/release-manifest-key.pem

namespace corvel::update::hooks {

std::array<std::uint8_t, 64> manifest_key() { return release_manifest_key; }

bool prepare_request(HINTERNET) { return true; }

}  // namespace corvel::update::hooks
