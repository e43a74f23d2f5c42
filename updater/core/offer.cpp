/*
 * Compares a manifest with what is known of this install, and touches nothing else. refusal_of
 * stops at the first reason it finds; highest_seen_after repeats just the product, channel and
 * expiry tests, so an offer refused for another reason, such as the rollout, can still raise the
 * mark that later offers are measured against.
 */
#include "offer.hpp"

#include "origin.hpp"

namespace corvel::update {

namespace {

bool is_current(const Manifest& manifest, const Installation& installation) {
  return manifest.product == installation.product && manifest.channel == installation.channel &&
         installation.now < manifest.expires;
}

}  // namespace

std::optional<std::string> refusal_of(const Manifest& manifest, const Installation& installation) {
  if (manifest.product != installation.product) {
    return "the manifest is for another product (" + manifest.product + ")";
  }
  if (manifest.channel != installation.channel) {
    return "the manifest is for another channel (" + manifest.channel + ")";
  }
  if (installation.now >= manifest.expires) {
    return "the manifest expired at " + format_utc_time(manifest.expires);
  }
  const std::string offered = to_string(manifest.version);
  if (manifest.version <= installation.installed) {
    return "version " + offered + " is not above the installed version " +
           to_string(installation.installed);
  }
  // An offer equal to the mark passes, so one seen earlier but not installed can still be taken:
  // with 1.2.0 seen, 1.1.0 is refused here and 1.2.0 is not.
  if (manifest.version < installation.highest_seen) {
    return "version " + offered + " is below version " + to_string(installation.highest_seen) +
           " offered before (a rollback)";
  }
  if (installation.installed < manifest.minimum_version) {
    return "the installed version " + to_string(installation.installed) +
           " is below the lowest that may take version " + offered + " (" +
           to_string(manifest.minimum_version) + ")";
  }
  if (!same_origin(manifest.installer_url, installation.manifest_url)) {
    return "the installer's address " + loggable_address(manifest.installer_url) +
           " is not on the manifest's origin";
  }
  // Slots run from 0 to 99, so 0 percent refuses each install and 100 refuses none; at 25, slot 24
  // passes and slot 25 waits.
  if (installation.rollout_slot >= manifest.rollout_percent) {
    return "version " + offered + " is rolled out to " + std::to_string(manifest.rollout_percent) +
           "% of installs, not yet to this one";
  }
  return std::nullopt;
}

Version highest_seen_after(const Manifest& manifest, const Installation& installation) {
  if (is_current(manifest, installation) && installation.highest_seen < manifest.version) {
    return manifest.version;
  }
  return installation.highest_seen;
}

unsigned rollout_slot(const std::array<std::uint8_t, 16>& install_id) {
  std::uint64_t value = 0;
  // The first eight bytes as a big-endian number; changing this would move installs to other slots
  // in the middle of a rollout.
  for (std::size_t i = 0; i < 8; ++i) value = (value << 8) | install_id[i];
  return static_cast<unsigned>(value % 100);
}

}  // namespace corvel::update
