// Whether a verified manifest's offer may be installed here, and what the updater remembers of it.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "manifest.hpp"
#include "version.hpp"

namespace corvel::update {

// What the updater knows of this install when it reads an offer.
struct Installation {
  std::string_view product;       // the identifier the manifest must name
  std::string_view channel;       // the channel the manifest must name
  std::string_view manifest_url;  // where the manifest came from: the installer's origin
  Version installed;
  Version highest_seen;       // the highest version of a valid manifest so far
  std::int64_t now = 0;       // seconds since 1970, UTC
  unsigned rollout_slot = 0;  // 0 to 99, this install's place in a staged rollout
};

// The reason the offer is refused, or nothing when it may be downloaded. A rollback is a release
// with a higher number, never a lower one: an offer below what was already seen is refused.
std::optional<std::string> refusal_of(const Manifest& manifest, const Installation& installation);

// The highest version seen once this manifest has been read: its version counts when it is for
// this product and channel and has not expired, whether or not it is installed here.
Version highest_seen_after(const Manifest& manifest, const Installation& installation);

// This install's place in a staged rollout, from its random id: an install takes an offer when its
// slot is below the rollout percentage, so raising the percentage only adds installs.
unsigned rollout_slot(const std::array<std::uint8_t, 16>& install_id);

}  // namespace corvel::update
