// The offer's checks, in the order the updater makes them, and the staged rollout.
#include "offer.hpp"

#include <gtest/gtest.h>

#include <set>

namespace corvel::update {
namespace {

constexpr std::int64_t now = 1798903800;  // 2027-01-02T15:30:00Z

// An offer that here() accepts, so that each test changes just what it is about. The installer's
// hash stays unset because refusal_of does not look at it: the hash is compared once the file is
// downloaded.
Manifest offer() {
  Manifest manifest;
  manifest.product = "com.corvelhq.corvel";
  manifest.channel = "stable";
  manifest.version = {0, 2, 0};
  manifest.minimum_version = {0, 1, 0};
  manifest.expires = now + 3600;
  manifest.installer_url = "https://updates.example.test:8443/win/corvel-0.2.0-setup.exe";
  manifest.installer_size = 100;
  manifest.installer_signer = "Corvel Technologies Inc.";
  manifest.rollout_percent = 100;
  return manifest;
}

Installation here() {
  Installation installation;
  installation.product = "com.corvelhq.corvel";
  installation.channel = "stable";
  // The host is in upper case while the installer's address has it in lower case, so the accepted
  // offer also shows that origins match whatever the case. The port, 8443, is part of the origin
  // too.
  installation.manifest_url = "https://UPDATES.example.test:8443/win/stable/manifest";
  installation.installed = {0, 1, 0};
  installation.highest_seen = {0, 1, 0};
  installation.now = now;
  // Slots run from 0 to 99, and an install is included when its slot is below the percentage: 42
  // needs at least 43%.
  installation.rollout_slot = 42;
  return installation;
}

TEST(UpdateOffer, TakesAValidOffer) { EXPECT_EQ(refusal_of(offer(), here()), std::nullopt); }

TEST(UpdateOffer, RefusesWithItsReason) {
  struct Case {
    const char* name;
    // A plain function pointer is enough since the lambdas capture nothing. It gets both sides
    // because some refusals depend on the installation.
    void (*change)(Manifest&, Installation&);
    const char* reason;
  };
  // The reasons are compared whole, as they are what the log shows. An offer that expires at this
  // very second counts as expired.
  const Case cases[] = {
      {"other product", [](Manifest& m, Installation&) { m.product = "com.corvelhq.other"; },
       "the manifest is for another product (com.corvelhq.other)"},
      {"other channel", [](Manifest& m, Installation&) { m.channel = "beta"; },
       "the manifest is for another channel (beta)"},
      {"expired", [](Manifest& m, Installation&) { m.expires = now - 1; },
       "the manifest expired at 2027-01-02T15:29:59Z"},
      {"expires now", [](Manifest& m, Installation&) { m.expires = now; },
       "the manifest expired at 2027-01-02T15:30:00Z"},
      {"equal",
       [](Manifest& m, Installation&) {
         m.version = {0, 1, 0};
       },
       "version 0.1.0 is not above the installed version 0.1.0"},
      {"older",
       [](Manifest& m, Installation& i) {
         // 0.0.9 is also below the highest version seen, 0.1.0, yet the reason names the installed
         // version: that check has to come before the rollback check.
         m.version = {0, 0, 9};
         i.installed = {0, 1, 0};
       },
       "version 0.0.9 is not above the installed version 0.1.0"},
      {"rollback",
       [](Manifest&, Installation& i) {
         // 0.2.0 is still above the installed 0.1.0, so only the remembered 0.3.0 can stop it.
         i.highest_seen = {0, 3, 0};
       },
       "version 0.2.0 is below version 0.3.0 offered before (a rollback)"},
      {"too old to update",
       [](Manifest& m, Installation&) {
         m.minimum_version = {0, 1, 1};
       },
       "the installed version 0.1.0 is below the lowest that may take version 0.2.0 (0.1.1)"},
      {"other host",
       [](Manifest& m, Installation&) { m.installer_url = "https://evil.example.test:8443/x.exe"; },
       "the installer's address https://evil.example.test:8443/x.exe is not on the manifest's "
       "origin"},
      {"other port",
       [](Manifest& m, Installation&) {
         // Without a port, https means 443, which is not the manifest's 8443 although the host is
         // the same. The reason drops the query, so a token in the address does not reach the log.
         m.installer_url = "https://updates.example.test/x.exe?token=secret";
       },
       "the installer's address https://updates.example.test/x.exe is not on the manifest's "
       "origin"},
      {"outside the rollout", [](Manifest& m, Installation&) { m.rollout_percent = 42; },
       "version 0.2.0 is rolled out to 42% of installs, not yet to this one"},
      {"rollout of none",
       [](Manifest& m, Installation& i) {
         // Slot 0 is the first to be let in, so 0% must keep out even this one.
         m.rollout_percent = 0;
         i.rollout_slot = 0;
       },
       "version 0.2.0 is rolled out to 0% of installs, not yet to this one"},
  };
  for (const auto& c : cases) {
    // Fresh copies for each case, so one change does not carry over into the next.
    Manifest manifest = offer();
    Installation installation = here();
    c.change(manifest, installation);
    EXPECT_EQ(refusal_of(manifest, installation), std::optional<std::string>(c.reason)) << c.name;
  }
}

// Both limits at once: a version equal to the highest seen is no rollback, just a lower one is,
// and 42 < 43 is inside the rollout.
TEST(UpdateOffer, TakesTheHighestSeenAgainAndTheEdgeOfTheRollout) {
  Manifest manifest = offer();
  Installation installation = here();
  installation.highest_seen = {0, 2, 0};  // seen before, not installed yet (the program ran)
  manifest.rollout_percent = 43;          // slot 42 is the last one it includes
  EXPECT_EQ(refusal_of(manifest, installation), std::nullopt);
}

// The updater saves this value even when it refuses the offer. An expired manifest or one for
// another product must not raise it, or valid offers below that version would then be refused as
// rollbacks.
TEST(UpdateOffer, RemembersTheHighestCurrentVersionOnly) {
  Installation installation = here();
  Manifest manifest = offer();
  manifest.rollout_percent = 0;  // not taken here, yet seen
  EXPECT_EQ(highest_seen_after(manifest, installation), (Version{0, 2, 0}));
  manifest.expires = now;
  EXPECT_EQ(highest_seen_after(manifest, installation), (Version{0, 1, 0}));
  manifest = offer();
  manifest.product = "com.corvelhq.other";
  EXPECT_EQ(highest_seen_after(manifest, installation), (Version{0, 1, 0}));
  manifest = offer();
  // The offered 0.2.0 is lower, and the remembered version does not go down.
  installation.highest_seen = {0, 3, 0};
  EXPECT_EQ(highest_seen_after(manifest, installation), (Version{0, 3, 0}));
}

TEST(UpdateOffer, RolloutSlotsSpreadOverAllPercentages) {
  // The slot comes from the id's first eight bytes, so every id has one slot for good and a
  // higher percentage includes every install a lower one did.
  std::array<std::uint8_t, 16> id{};
  // With the other bytes 0, byte 7 alone gives its own value as the slot, as the lowest byte of a
  // number taken modulo 100 would.
  id[7] = 99;
  EXPECT_EQ(rollout_slot(id), 99u);
  id[15] = 1;  // the last eight bytes do not count
  EXPECT_EQ(rollout_slot(id), 99u);
  std::set<unsigned> slots;
  // A fixed series of ids, so the result is the same on every run. For i = 300 the bytes are 92
  // (11100 modulo 256), 37 and 44.
  for (unsigned i = 0; i < 1000; ++i) {
    id[0] = static_cast<std::uint8_t>(i * 37);
    id[6] = static_cast<std::uint8_t>(i >> 3);
    id[7] = static_cast<std::uint8_t>(i);
    const unsigned slot = rollout_slot(id);
    ASSERT_LT(slot, 100u);
    slots.insert(slot);
  }
  // Every slot was below 100, so 100 different ones means that none from 0 to 99 was missed.
  EXPECT_EQ(slots.size(), 100u);
}

}  // namespace
}  // namespace corvel::update
