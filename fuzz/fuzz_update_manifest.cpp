// The update manifest reader with what reads its fields after it: the input is a served document
// (signature line and body), its body alone, and the state file.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "manifest.hpp"
#include "offer.hpp"
#include "origin.hpp"
#include "state.hpp"

using namespace corvel::update;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  Installation installation;
  installation.product = "com.corvelhq.corvel";
  installation.channel = "stable";
  installation.manifest_url = "https://updates.example.test/windows/stable/manifest";
  installation.installed = {0, 1, 0};
  installation.highest_seen = {0, 1, 0};
  installation.now = 1798903800;
  installation.rollout_slot = 42;

  auto read_offer = [&](std::string_view body) {
    auto manifest = read_manifest(body);
    if (!manifest) return;
    (void)refusal_of(*manifest, installation);
    (void)highest_seen_after(*manifest, installation);
    (void)loggable_address(manifest->installer_url);
    // What was read is what the updater writes back and logs.
    if (parse_utc_time(format_utc_time(manifest->expires)).error().size() != 0) __builtin_trap();
    if (parse_version(to_string(manifest->version)) != manifest->version) __builtin_trap();
  };
  if (auto document = split_signed_document(input)) read_offer(document->body);
  read_offer(input);

  if (auto state = read_state(input)) {
    auto again = read_state(write_state(*state));
    if (!again || again->install_id != state->install_id ||
        again->last_check != state->last_check || again->highest_seen != state->highest_seen) {
      __builtin_trap();
    }
  }
  return 0;
}
